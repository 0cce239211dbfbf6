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
    const std::string root = world->root().string();
    MachineSettings settings;
    settings.volumesRoot = root + "/Volumes";
    settings.usersRoot = root + "/Users";
    settings.loginName = machine->loginName;
    settings.documentsFolder = settings.homeFolder() + "/Documents";
    settings.freeSpaceCommand = worldToolPath();
    settings.freeSpaceArguments = {"df", "--world", root};
    settings.diskUtilityCommand = worldToolPath();
    settings.diskUtilityArguments = {"diskutil", "--world", root};
    settings.deviceNodePrefix = "/dev/disk";
    settings.machineModel = machine->machineModel;
    return Result<MachineSettings>::success(std::move(settings));
}

MachineSettings MachineSettingsFactory::forLiveMachine() {
    MachineSettings settings;
    std::string home;
    if (const passwd* entry = getpwuid(getuid())) {
        settings.loginName = entry->pw_name ? entry->pw_name : "";
        home = entry->pw_dir ? entry->pw_dir : "";
    }
    if (settings.loginName.empty()) {
        const char* user = std::getenv("USER");
        const char* logname = std::getenv("LOGNAME");
        settings.loginName = user ? user : logname ? logname : "";
    }
    if (const char* homeVariable = std::getenv("HOME"); home.empty() && homeVariable)
        home = homeVariable;
    const fs::path homePath = fs::path(home).lexically_normal();
    if (!home.empty() && homePath.filename() == settings.loginName) {
        // The home folder is the users root + "/" + login name; a home at the top ("/root") has an empty
        // users root so that the joined text does not begin with two slashes.
        const std::string parent = homePath.parent_path().string();
        settings.usersRoot = parent == "/" ? std::string() : parent;
    }
    settings.documentsFolder = (home.empty() ? settings.homeFolder() : homePath.string()) + "/Documents";
    settings.machineModel = liveMachineModel();
    settings.diskUtilityCommand = diskToolPath();
    // The tool mounts erased volumes where the program looks for them.
    settings.diskUtilityArguments = {"--volumes-root", settings.volumesRoot};
    settings.formatTypes.clear();
    for (const auto& fileSystem : LiveFileSystems::available())
        settings.formatTypes.push_back(fileSystem.name);
    return settings;
}

namespace {
// A program of ours: the one the variable names, else the one next to the running executable.
std::string siblingTool(const char* variable, const char* name) {
    if (const char* tool = std::getenv(variable); tool && *tool)
        return tool;
    std::error_code error;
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
    std::string text = content.value().substr(0, content.value().find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    if (text.empty() || !TextEncoding::isValidUtf8(text))
        return std::nullopt;
    return text;
}
