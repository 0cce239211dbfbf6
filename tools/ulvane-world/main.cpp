#include <cstdio>

int main() {
    std::fprintf(stderr, "usage: ulvane-world COMMAND --world DIR ...\n");
    return 2;
}
