/*
 * Writes one shell launcher per program name into a folder and puts that folder at the front of
 * PATH. The first name without an executable in the system folders stops the work, is kept as
 * missing, and leaves PATH as it was.
 */
#include "OutsideTestbedPrograms.h"

#include "TempDir.h"

#include <cstdlib>

#include <unistd.h>

namespace fs = std::filesystem;

OutsideTestbedPrograms::OutsideTestbedPrograms(const fs::path& folder,
                                               const std::vector<std::string>& names) {
    fs::create_directories(folder);
    for (const std::string& name : names) {
        std::string real;
        for (const char* system : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
            if (real.empty() && access((system + name).c_str(), X_OK) == 0)
                real = system + name;
        }
        if (real.empty()) {
            missing_ = name;
            return;
        }
        const fs::path launcher = folder / name;
        // The launcher names the program by its full path; a search through PATH would find the
        // launcher again.
        writeFile(launcher,
                  "#!/bin/sh\nexec /usr/bin/env -u LD_PRELOAD -u UMOCKDEV_DIR " + real + " \"$@\"\n");
        fs::permissions(launcher, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    path_ = std::make_unique<ScopedVariable>("PATH", (folder.string() + ":" + (path ? path : "")).c_str());
}
