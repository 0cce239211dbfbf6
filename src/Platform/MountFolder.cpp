/*
 * Finds or makes the folder to mount a volume on. The label becomes a folder name, and make()
 * tries it with rising numbers until mkdir succeeds or an existing folder proves reusable. Other
 * mkdir errors end the search, since another name would hardly help.
 */
#include "MountFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <sys/stat.h>

namespace {
constexpr int kMostCandidates = 1000;

bool isEmptyFolder(const std::string& path) {
    // A folder that cannot be opened counts as not empty, so it is passed over.
    DIR* folder = opendir(path.c_str());
    if (!folder)
        return false;
    bool empty = true;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    closedir(folder);
    return empty;
}

// An empty real folder on the same file system as the folder above it (so nothing is mounted on it).
bool isReusable(const std::string& path, const struct stat& parent) {
    struct stat info {};
    // lstat does not follow links, so a link to a folder is refused. A different device number
    // means another file system is mounted there.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == parent.st_dev &&
           isEmptyFolder(path);
}
} // namespace

namespace MountFolder {

std::string nameFor(const std::string& label) {
    if (label.empty() || label == "." || label == "..")
        return "Untitled";
    std::string name;
    // As unsigned values, the bytes of UTF-8 letters lie above 0x7f and stay; signed ones could be
    // negative and fall below the space. "A/B" becomes "A_B".
    for (unsigned char c : label)
        name += c == '/' || c < ' ' || c == 0x7f ? '_' : static_cast<char>(c);
    return name;
}

std::string candidate(const std::string& name, int number) {
    return number <= 1 ? name : name + " " + std::to_string(number);
}

Result<Made> make(const std::string& volumesRoot, const std::string& label,
                  const std::set<std::string>& taken) {
    std::error_code error;
    std::filesystem::create_directories(volumesRoot, error);
    struct stat root {};
    // This check decides, not the error above, which just adds its reason to the message.
    if (lstat(volumesRoot.c_str(), &root) != 0 || !S_ISDIR(root.st_mode))
        return Result<Made>::failure("the volumes folder " + volumesRoot + " cannot be made" +
                                     (error ? ": " + error.message() : "."));
    const std::string name = nameFor(label);
    for (int number = 1; number <= kMostCandidates; ++number) {
        const std::string path = volumesRoot + "/" + candidate(name, number);
        if (taken.count(path) > 0)
            continue;
        // mkdir tests and claims the name in one step, so no other program can take it in between.
        if (mkdir(path.c_str(), 0755) == 0)
            return Result<Made>::success({path, true});
        if (errno != EEXIST)
            return Result<Made>::failure("no folder can be made at " + path + ": " + std::strerror(errno));
        if (isReusable(path, root))
            return Result<Made>::success({path, false});
    }
    return Result<Made>::failure("every folder named after \"" + name + "\" in " + volumesRoot +
                                 " is in use.");
}

} // namespace MountFolder
