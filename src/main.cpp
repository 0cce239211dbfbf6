#include "BuildSettings.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", BuildSettings::productName, BuildSettings::version);
            return 0;
        }
    }
    std::fprintf(stderr, "usage: ulvane-tessaro [--version]\n");
    return 2;
}
