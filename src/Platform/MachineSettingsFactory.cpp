#include "MachineSettingsFactory.h"

#include "AtomicFile.h"
#include "LiveFileSystems.h"
#include "World.h"

#include "System/TextEncoding.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

Result<MachineSettings> MachineSettingsFactory::forWorld(const fs::path& worldFolder) {
    auto world = World::open(worldFolder);
    if (!world)
        return Result<MachineSettings>::failure(world.error());
    auto machine = world->loadMachine();
    if (!machine)
        return Result<MachineSettings>::failure(machine.error());
    // The root as the opened world reports it is used from here on, not the folder that was passed
    // in, so the paths and the --world arguments agree.
    const std::string root = world->root().string();
    MachineSettings settings;
    settings.volumesRoot = root + "/Volumes";
    settings.usersRoot = root + "/Users";
    settings.loginName = machine->loginName;
    // homeFolder() can draw only on what is already filled in, so this stays below usersRoot and
    // loginName.
    settings.documentsFolder = settings.homeFolder() + "/Documents";
    settings.freeSpaceCommand = worldToolPath();
    // One program serves both commands; the first argument selects which one it plays.
    settings.freeSpaceArguments = {"df", "--world", root};
    settings.diskUtilityCommand = worldToolPath();
    settings.diskUtilityArguments = {"diskutil", "--world", root};
    settings.deviceNodePrefix = machine->deviceNodePrefix;
    settings.machineModel = machine->machineModel;
    return Result<MachineSettings>::success(std::move(settings));
}

namespace {
// An unset variable and an empty one look the same to the callers.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isAbsolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// The size test keeps "/" itself: "/mnt//" becomes "/mnt", while "//" becomes "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A path inside the home folder, without a double slash for a home at the top.
std::string inHome(const std::string& home, const std::string& rest) {
    return (home == "/" ? std::string() : home) + rest;
}

// The error_code overload makes a folder that cannot be examined count as absent instead of
// throwing.
bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The value of one assignment in user-dirs.dirs: a double-quoted text that begins with "$HOME" or "/",
// with backslash escapes.
std::optional<std::string> userDirValue(const std::string& quoted, const std::string& home) {
    if (quoted.size() < 2 || quoted.front() != '"')
        return std::nullopt;
    std::string value;
    std::size_t i = 1;
    // Stops at the first quote that has no backslash before it; whatever follows that quote is
    // ignored. A backslash is dropped and the next character taken as it is.
    for (; i < quoted.size() && quoted[i] != '"'; ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size())
            ++i;
        value += quoted[i];
    }
    // The text ended before a closing quote.
    if (i >= quoted.size())
        return std::nullopt;
    // $HOME counts only as a whole word: with home "/home/ann", "$HOME/Docs" becomes
    // "/home/ann/Docs", while "$HOMEWORK/Docs" stays as it is and is then refused as not absolute.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        value = inHome(home, value.substr(5));
    if (!isAbsolute(value))
        return std::nullopt;
    return withoutTrailingSlashes(value);
}
} // namespace

MachineSettings MachineSettingsFactory::forLiveMachine() {
    MachineSettings settings;
    const passwd* entry = getpwuid(getuid());
    if (entry && entry->pw_name)
        settings.loginName = entry->pw_name;
    if (settings.loginName.empty())
        settings.loginName = !variable("USER").empty() ? variable("USER") : variable("LOGNAME");
    const std::string home = liveHomeFolder(variable("HOME"), entry && entry->pw_dir ? entry->pw_dir : "");
    settings.homePath = home;
    // The users root is the folder that holds the home folder; empty for a home at the top ("/root"), so
    // that the joined path does not begin with two slashes.
    const std::string parent = fs::path(home).parent_path().string();
    settings.usersRoot = parent == "/" ? std::string() : parent;
    std::string configHome = variable("XDG_CONFIG_HOME");
    if (!isAbsolute(configHome))
        configHome = inHome(home, "/.config");
    settings.documentsFolder = documentsFolder(home, configHome + "/user-dirs.dirs");
    const std::string volumesRoot = variable(volumesRootVariable);
    settings.volumesRoot =
        isAbsolute(volumesRoot) ? withoutTrailingSlashes(volumesRoot) : liveVolumesRoot(settings.loginName);
    std::error_code error;
    settings.freeSpaceCommand = fs::exists("/usr/bin/df", error) ? "/usr/bin/df" : "/bin/df";
    settings.freeSpaceArguments = {"-B512",
                                   "--output=source,size,used,avail,pcent,iused,iavail,ipcent,target"};
    settings.deviceNodePrefix = "/dev/";
    settings.mountInfoFile = "/proc/self/mountinfo";
    settings.freeSpaceNamesDevices = true;
    settings.machineModel = liveMachineModel();
    settings.diskTool = MachineSettings::DiskTool::ulvaneDiskutil;
    settings.diskUtilityCommand = diskToolPath();
    // The tool mounts erased volumes where the program looks for them.
    settings.diskUtilityArguments = {"--volumes-root", settings.volumesRoot};
    settings.formatTypes.clear();
    for (const auto& fileSystem : LiveFileSystems::available())
        settings.formatTypes.push_back(fileSystem.name);
    return settings;
}

std::string MachineSettingsFactory::liveHomeFolder(const std::string& homeVariable,
                                                   const std::string& passwordEntryHome) {
    // Normalizing resolves "." and ".." by text alone, without following links:
    // "/home/ann/../bob/" becomes "/home/bob/". The trailing slash must go too, or parent_path()
    // in forLiveMachine() would return the home folder itself. With no home at all the result is
    // "/".
    const std::string home = isAbsolute(homeVariable) ? homeVariable : passwordEntryHome;
    return home.empty() ? std::string("/")
                        : withoutTrailingSlashes(fs::path(home).lexically_normal().string());
}

std::string MachineSettingsFactory::documentsFolder(const std::string& home, const fs::path& userDirsFile) {
    // A file that is missing or cannot be read is no error; the default at the end applies.
    if (auto content = AtomicFile::read(userDirsFile, 65536)) {
        std::optional<std::string> documents;
        std::size_t start = 0;
        const std::string& text = content.value();
        while (start < text.size()) {
            std::size_t stop = text.find('\n', start);
            // The last line may lack a newline; start then moves past the end and the loop stops.
            if (stop == std::string::npos)
                stop = text.size();
            std::string line = text.substr(start, stop - start);
            start = stop + 1;
            const auto first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#')
                continue;
            line.erase(0, first);
            // The key must open the line, with only blanks before it, and the equals sign is part
            // of it, so longer variable names do not match.
            static const std::string key = "XDG_DOCUMENTS_DIR=";
            if (line.rfind(key, 0) != 0)
                continue;
            // The last assignment wins, as when the shell reads the file.
            if (auto value = userDirValue(line.substr(key.size()), home))
                documents = std::move(value);
        }
        // An assignment whose value was refused did not touch this, so an earlier good one still
        // counts.
        if (documents)
            return *documents;
    }
    return inHome(home, "/Documents");
}

std::string MachineSettingsFactory::liveVolumesRoot(const std::string& loginName,
                                                    const fs::path& systemRoot) {
    const std::string runMedia = "/run/media/" + loginName;
    const std::string media = "/media/" + loginName;
    // The leading slash is cut off because joining an absolute path would replace systemRoot
    // altogether. The returned paths do not include systemRoot.
    const auto under = [&](const std::string& path) { return systemRoot / path.substr(1); };
    // The user's own folder shows the convention once something has been mounted; before that, a
    // /run/media folder shows a desktop that mounts there.
    if (isFolder(under(runMedia)))
        return runMedia;
    if (isFolder(under(media)))
        return media;
    return isFolder(under("/run/media")) ? runMedia : media;
}

namespace {
// A program of ours: the one the variable names, else the one next to the running executable.
std::string siblingTool(const char* variable, const char* name) {
    // A variable set to an empty text counts as unset.
    if (const char* tool = std::getenv(variable); tool && *tool)
        return tool;
    std::error_code error;
    // The link leads to the executable's real location, whatever the working directory is. If it
    // cannot be read, the bare name is returned.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return name;
    return (executable.parent_path() / name).string();
}
} // namespace

std::string MachineSettingsFactory::worldToolPath() {
    return siblingTool(toolVariable, "ulvane-world");
}

std::string MachineSettingsFactory::diskToolPath() {
    return siblingTool(diskToolVariable, "ulvane-diskutil");
}

std::optional<std::string> MachineSettingsFactory::liveMachineModel(const fs::path& productNameFile) {
    auto content = AtomicFile::read(productNameFile, 4096);
    if (!content)
        return std::nullopt;
    // Without a newline, find() returns npos and substr() takes the whole text.
    std::string text = content.value().substr(0, content.value().find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    // Text that is not UTF-8 is dropped here, matching MachineDescription::check(), which refuses
    // such a model.
    if (text.empty() || !TextEncoding::isValidUtf8(text))
        return std::nullopt;
    return text;
}
