#include "MachineSettingsFactory.h"

#include "TempDir.h"
#include "WorldFixture.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {
class ToolVariable {
public:
    explicit ToolVariable(const char* value) {
        if (const char* old = std::getenv(MachineSettingsFactory::toolVariable))
            saved_ = old;
        if (value)
            setenv(MachineSettingsFactory::toolVariable, value, 1);
        else
            unsetenv(MachineSettingsFactory::toolVariable);
    }
    ~ToolVariable() {
        if (saved_)
            setenv(MachineSettingsFactory::toolVariable, saved_->c_str(), 1);
        else
            unsetenv(MachineSettingsFactory::toolVariable);
    }

private:
    std::optional<std::string> saved_;
};
} // namespace

TEST(MachineSettingsFactoryTest, WorldSettingsPointIntoTheWorldAndAtTheWorldTool) {
    TempDir dir;
    MachineDescription machine;
    machine.loginName = "ada";
    machine.machineModel = "DesktopPro7,1";
    machine.mounts = {{"/dev/disk0s2", "/", 1000}};
    buildWorld(dir / "world", *smallRegistry(), machine);
    const std::string root = std::filesystem::canonical(dir / "world").string();
    ToolVariable unset(nullptr);

    const auto settings = MachineSettingsFactory::forWorld(dir / "world");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->volumesRoot, root + "/Volumes");
    EXPECT_EQ(settings->usersRoot, root + "/Users");
    EXPECT_EQ(settings->loginName, "ada");
    EXPECT_EQ(settings->homeFolder(), root + "/Users/ada");
    EXPECT_EQ(settings->documentsFolder, root + "/Users/ada/Documents");
    const std::string nextToMe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ulvane-world";
    EXPECT_EQ(settings->freeSpaceCommand, nextToMe);
    EXPECT_EQ(settings->freeSpaceArguments, (std::vector<std::string>{"df", "--world", root}));
    EXPECT_EQ(settings->diskUtilityCommand, nextToMe);
    EXPECT_EQ(settings->diskUtilityArguments, (std::vector<std::string>{"diskutil", "--world", root}));
    EXPECT_EQ(settings->deviceNodePrefix, "/dev/disk");
    EXPECT_EQ(settings->machineModel, std::optional<std::string>("DesktopPro7,1"));

    ToolVariable set("/opt/tools/ulvane-world");
    EXPECT_EQ(MachineSettingsFactory::forWorld(dir / "world")->diskUtilityCommand, "/opt/tools/ulvane-world");
}

TEST(MachineSettingsFactoryTest, WorldSettingsFailOnAMissingWorldOrGarbledMachineFile) {
    TempDir dir;
    const auto missing = MachineSettingsFactory::forWorld(dir / "nowhere");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("is not an existing folder"), std::string::npos);
    writeFile(dir / "machine.json", "{\"format\": \"ulvane-machine\", ");
    const auto garbled = MachineSettingsFactory::forWorld(dir.path());
    ASSERT_FALSE(garbled);
    EXPECT_NE(garbled.error().find("machine.json: not valid JSON"), std::string::npos) << garbled.error();
}

TEST(MachineSettingsFactoryTest, LiveSettingsComeFromThePasswordEntry) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const MachineSettings settings = MachineSettingsFactory::forLiveMachine();
    EXPECT_EQ(settings.loginName, entry->pw_name);
    EXPECT_EQ(settings.documentsFolder, std::string(entry->pw_dir) + "/Documents");
    if (std::filesystem::path(entry->pw_dir).filename() == entry->pw_name) {
        EXPECT_EQ(settings.homeFolder(), entry->pw_dir);
    }
    EXPECT_EQ(settings.volumesRoot, "/Volumes");
    EXPECT_EQ(settings.freeSpaceCommand, "/bin/df");
}

TEST(MachineSettingsFactoryTest, LiveDisksAreErasedByTheDiskToolUnderTheVolumesRoot) {
    const MachineSettings settings = MachineSettingsFactory::forLiveMachine();
    EXPECT_EQ(std::filesystem::path(settings.diskUtilityCommand).filename(), "ulvane-diskutil");
    EXPECT_EQ(settings.diskUtilityArguments,
              (std::vector<std::string>{"--volumes-root", settings.volumesRoot}));
    for (const auto& format : settings.formatTypes)
        EXPECT_TRUE(format != "APFS" && format != "HFS+")
            << "a world's format on the live machine: " << format;
}

TEST(MachineSettingsFactoryTest, LiveModelIsTheFirstLineOrAbsent) {
    TempDir dir;
    writeFile(dir / "product_name", "Workstation 9000 \n");
    EXPECT_EQ(MachineSettingsFactory::liveMachineModel(dir / "product_name"),
              std::optional<std::string>("Workstation 9000"));
    writeFile(dir / "empty", "\n");
    EXPECT_EQ(MachineSettingsFactory::liveMachineModel(dir / "empty"), std::nullopt);
    EXPECT_EQ(MachineSettingsFactory::liveMachineModel(dir / "missing"), std::nullopt);
}
