/*
 * Works out which file systems this machine can both make and mount, by pairing a program search
 * with the types the running kernel lists or has modules for.
 */
#include "LiveFileSystems.h"

#include "AtomicFile.h"

#include <cstdlib>
#include <sstream>

#include <sys/utsname.h>
#include <unistd.h>

namespace LiveFileSystems {

std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // PATH comes first; the fixed folders follow because an ordinary user's PATH often lacks the
    // sbin ones, where mkfs tools tend to live.
    std::istringstream folders(std::string(path ? path : "") +
                               ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry means the current folder; skipping it and relative ones keeps the
        // result an absolute path.
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::string procFilesystems() {
    auto content = AtomicFile::read("/proc/filesystems", 1 << 16);
    std::string types = content ? content.value() : std::string();
    // A file system whose module is not loaded yet is missing from the list, though mount loads it.
    utsname system{};
    if (uname(&system) != 0)
        return types;
    auto modules = AtomicFile::read(std::string("/lib/modules/") + system.release + "/modules.dep", 64 << 20);
    if (!modules)
        return types;
    for (const auto& choice : FileSystemChoice::known()) {
        for (const auto& type : choice.kernelTypes) {
            // The slash keeps "fat" from matching "vfat.ko", and compressed modules such as
            // "/ext4.ko.xz" still match.
            if (modules.value().find("/" + type + ".ko") != std::string::npos)
                types += "\t" + type + "\n";
        }
    }
    return types;
}

std::vector<FileSystemChoice> available() {
    return FileSystemChoice::available([](const std::string& name) { return findProgram(name).has_value(); },
                                       procFilesystems());
}

} // namespace LiveFileSystems
