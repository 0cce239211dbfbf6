/*
 * Checks how settings are made for two kinds of machine: a world, which is a folder with a machine
 * file, and the live machine the test runs on. World settings keep paths and tools inside the
 * given folder; live settings are put together from the user's password entry, environment
 * variables, the desktop's user-dirs file and the folders where disks are mounted. The helpers
 * behind the live settings are also tested singly with made-up roots and files. The environment is
 * shared by the whole process, so the tests set it through ScopedVariable before they ask for
 * settings.
 */
#include "MachineSettingsFactory.h"

#include "ThunderboltDevice/DVSScanDevice.h"

#include "ChildProcess.h"
#include "ScopedVariable.h"
#include "TempDir.h"
#include "TmpfsMount.h"
#include "WorldFixture.h"

#include <cstdlib>

#include <sys/statvfs.h>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(MachineSettingsFactoryTest, WorldSettingsPointIntoTheWorldAndAtTheWorldTool) {
    TempDir dir;
    MachineDescription machine;
    machine.loginName = "ada";
    machine.machineModel = "DesktopPro7,1";
    machine.mounts = {{"/dev/disk0s2", "/", 1000}};
    buildWorld(dir / "world", *smallRegistry(), machine);
    // The settings hold the resolved path, so the expected values must start from it too; the
    // temporary folder may itself lie behind a symbolic link.
    const std::string root = std::filesystem::canonical(dir / "world").string();
    // Clears the variable in case the caller's environment has it, since it would override the
    // tool looked up below.
    ScopedVariable unset(MachineSettingsFactory::toolVariable, nullptr);

    const auto settings = MachineSettingsFactory::forWorld(dir / "world");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->volumesRoot, root + "/Volumes");
    EXPECT_EQ(settings->usersRoot, root + "/Users");
    EXPECT_EQ(settings->loginName, "ada");
    EXPECT_EQ(settings->homeFolder(), root + "/Users/ada");
    EXPECT_EQ(settings->documentsFolder, root + "/Users/ada/Documents");
    // Without the variable the tool is expected in the folder of the running program, which the
    // link /proc/self/exe names whatever the current folder is.
    const std::string nextToMe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ulvane-world";
    EXPECT_EQ(settings->freeSpaceCommand, nextToMe);
    EXPECT_EQ(settings->freeSpaceArguments, (std::vector<std::string>{"df", "--world", root}));
    EXPECT_EQ(settings->diskUtilityCommand, nextToMe);
    EXPECT_EQ(settings->diskUtilityArguments, (std::vector<std::string>{"diskutil", "--world", root}));
    EXPECT_EQ(settings->deviceNodePrefix, "/dev/disk");
    EXPECT_EQ(settings->machineModel, std::optional<std::string>("DesktopPro7,1"));

    // The variable is read at each call to forWorld, so setting it now affects the next settings,
    // and it wins over the tool next to the program.
    ScopedVariable set(MachineSettingsFactory::toolVariable, "/opt/tools/ulvane-world");
    EXPECT_EQ(MachineSettingsFactory::forWorld(dir / "world")->diskUtilityCommand, "/opt/tools/ulvane-world");
}

TEST(MachineSettingsFactoryTest, WorldSettingsFailOnAMissingWorldOrGarbledMachineFile) {
    TempDir dir;
    const auto missing = MachineSettingsFactory::forWorld(dir / "nowhere");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("is not an existing folder"), std::string::npos);
    // The folder exists this time, so the failure comes from reading its machine file, and the
    // message names that file.
    writeFile(dir / "machine.json", "{\"format\": \"ulvane-machine\", ");
    const auto garbled = MachineSettingsFactory::forWorld(dir.path());
    ASSERT_FALSE(garbled);
    EXPECT_NE(garbled.error().find("machine.json: not valid JSON"), std::string::npos) << garbled.error();
}

TEST(MachineSettingsFactoryTest, LiveSettingsFollowTheUserAndTheDesktop) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // Copied at once, because getpwuid returns storage that a later call may overwrite, and
    // forLiveMachine may look up the user again.
    const std::string login = entry->pw_name;
    const std::string passwordHome = entry->pw_dir;
    TempDir dir;
    writeFile(dir / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ScopedVariable home("HOME", (dir / "home").c_str());
    ScopedVariable config("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedVariable volumes(MachineSettingsFactory::volumesRootVariable, (dir / "media/").c_str());

    const MachineSettings settings = MachineSettingsFactory::forLiveMachine();
    // The login comes from the password entry and the home from $HOME. Here the home's last part
    // is "home", not the login, so homeFolder() cannot be just the users' root and the login
    // joined. The users' root is the home's parent folder.
    EXPECT_EQ(settings.loginName, login);
    EXPECT_EQ(settings.homeFolder(), (dir / "home").string());
    EXPECT_EQ(settings.usersRoot, dir.path().string());
    EXPECT_EQ(settings.documentsFolder, (dir / "home/Papers").string());
    // The variable was set with a slash at its end, which must be gone.
    EXPECT_EQ(settings.volumesRoot, (dir / "media").string());
    EXPECT_EQ(settings.deviceNodePrefix, "/dev/");
    EXPECT_EQ(settings.mountInfoFile, "/proc/self/mountinfo");
    // The figures are asked for in blocks of 512 bytes. The mount point comes last because it may
    // contain blanks, which would otherwise run into the columns after it.
    EXPECT_EQ(settings.freeSpaceArguments,
              (std::vector<std::string>{"-B512",
                                        "--output=source,size,used,avail,pcent,iused,iavail,ipcent,target"}));

    // A relative $HOME is not taken, nor a relative XDG_CONFIG_HOME; the home's own .config is read.
    ScopedVariable relativeHome("HOME", "somewhere/else");
    ScopedVariable relativeConfig("XDG_CONFIG_HOME", "config");
    // With this variable cleared the volumes root is found from the login instead.
    ScopedVariable found(MachineSettingsFactory::volumesRootVariable, nullptr);
    const MachineSettings fromPassword = MachineSettingsFactory::forLiveMachine();
    // An empty variable stands for the relative $HOME here, as both lead to the password entry.
    EXPECT_EQ(fromPassword.homeFolder(), MachineSettingsFactory::liveHomeFolder("", passwordHome));
    EXPECT_EQ(fromPassword.documentsFolder,
              MachineSettingsFactory::documentsFolder(fromPassword.homeFolder(),
                                                      fromPassword.homeFolder() + "/.config/user-dirs.dirs"));
    EXPECT_EQ(fromPassword.volumesRoot, MachineSettingsFactory::liveVolumesRoot(login));
}

TEST(MachineSettingsFactoryTest, HomeIsAnAbsoluteHomeVariableElseThePasswordEntry) {
    const struct {
        const char* variable;
        const char* passwordEntry;
        const char* home;
    } cases[] = {
        {"/home/ada", "/home/other", "/home/ada"},
        {"home/ada", "/home/other", "/home/other"},
        {"", "/srv/ada/", "/srv/ada"},
        {"/home//ada/./", "/x", "/home/ada"},
        {"", "", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MachineSettingsFactory::liveHomeFolder(c.variable, c.passwordEntry), c.home) << c.variable;
}

TEST(MachineSettingsFactoryTest, DocumentsFolderFollowsTheUserDirsFile) {
    TempDir dir;
    const struct {
        const char* content; // null: no file
        const char* documents;
    } cases[] = {
        {nullptr, "/home/ada/Documents"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/ada/Dokumente"},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/old\"\n  XDG_DOCUMENTS_DIR=\"/srv/papers/\"", "/srv/papers"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "/home/ada/My \"Docs\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/home/ada/b"},
        {"XDG_DOCUMENTS_DIR=\"Documents\"\n", "/home/ada/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "/home/ada/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", "/home/ada/Documents"},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", "/home/ada/Documents"},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case has a file name of its own, so the case without a file cannot find one left by
        // another.
        const auto file = dir / ("user-dirs-" + std::to_string(index++));
        if (c.content)
            writeFile(file, c.content);
        EXPECT_EQ(MachineSettingsFactory::documentsFolder("/home/ada", file), c.documents)
            << (c.content ? c.content : "no file");
    }
    // With "/" as the home, simply joining the parts would give "//Documents".
    EXPECT_EQ(MachineSettingsFactory::documentsFolder("/", dir / "none"), "/Documents");
    writeFile(dir / "top", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(MachineSettingsFactory::documentsFolder("/", dir / "top"), "/Papers");
}

TEST(MachineSettingsFactoryTest, VolumesRootIsWhereThisDesktopMountsRemovableDisks) {
    TempDir dir;
    const auto root = [&](const char* name) { return dir / name; };
    // A folder for this user counts for more than an empty parent. "used" has both and /run/media
    // wins; "debian" has /run/media but only /media/ada for the user, so that is taken; "fedora"
    // has only the parent /run/media, which is enough; "plain" has neither and gets /media/ada.
    // The results are paths without the test's root in front.
    std::filesystem::create_directories(root("plain"));
    std::filesystem::create_directories(root("fedora/run/media"));
    std::filesystem::create_directories(root("used/run/media/ada"));
    std::filesystem::create_directories(root("used/media/ada"));
    std::filesystem::create_directories(root("debian/run/media"));
    std::filesystem::create_directories(root("debian/media/ada"));
    EXPECT_EQ(MachineSettingsFactory::liveVolumesRoot("ada", root("plain")), "/media/ada");
    EXPECT_EQ(MachineSettingsFactory::liveVolumesRoot("ada", root("fedora")), "/run/media/ada");
    EXPECT_EQ(MachineSettingsFactory::liveVolumesRoot("ada", root("used")), "/run/media/ada");
    EXPECT_EQ(MachineSettingsFactory::liveVolumesRoot("ada", root("debian")), "/media/ada");
}

TEST(MachineSettingsFactoryTest, LiveFreeSpaceToolGivesLinesThatParse) {
    const MachineSettings settings = MachineSettingsFactory::forLiveMachine();
    TempDir dir;
    // The file system that holds a folder of ours: its line names it with its mount point.
    std::vector<std::string> arguments = settings.freeSpaceArguments;
    // Given a path, the tool lists just the file system that holds it, so the output is a heading
    // and one line.
    arguments.push_back(dir.path().string());
    const ChildProcessResult own = runChildProcess(settings.freeSpaceCommand, arguments);
    ASSERT_EQ(own.exitStatus, 0) << own.errorOutput;
    // Skips the heading. The source is the first column and ends at the first blank.
    const std::string line = own.output.substr(own.output.find('\n') + 1);
    const std::string source = line.substr(0, line.find(' '));
    const auto parsed = DVSScanDevice::parseFreeSpace(own.output, source);
    ASSERT_EQ(parsed.size(), 1u) << own.output;
    EXPECT_EQ(parsed[0].devPath, source);
    // The mount point must be a leading part of our folder's path, which shows that the line was
    // cut in the right place.
    EXPECT_EQ(dir.path().string().rfind(parsed[0].mountPoint, 0), 0u) << own.output;
    EXPECT_GT(parsed[0].capacitySize.value_or(0), 0) << own.output;
    // Only the presence of the figure is checked, since a full disk may have 0 blocks available.
    EXPECT_TRUE(parsed[0].availableSize) << own.output;

    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs with a blank-filled mount point needs root";
    // Two blanks in the middle and one at the end: a parser that splits on blanks or trims the
    // line would lose them.
    TmpfsMount disk(dir / "My  Disk ", "size=1m", "ulvane-test-tmpfs");
    ASSERT_TRUE(disk.mounted());
    // No path this time, so all file systems are listed and the source alone has to pick out ours.
    const ChildProcessResult all = runChildProcess(settings.freeSpaceCommand, settings.freeSpaceArguments);
    const auto lines = DVSScanDevice::parseFreeSpace(all.output, "ulvane-test-tmpfs");
    ASSERT_EQ(lines.size(), 1u) << all.output;
    EXPECT_EQ(lines[0].mountPoint, (dir / "My  Disk ").string());
    struct statvfs figures {};
    ASSERT_EQ(statvfs(disk.where().c_str(), &figures), 0);
    // statvfs counts in units of f_frsize, so the product is bytes and is divided into blocks of
    // 512. For 1 MiB that is 1048576 / 512 = 2048. The available figure uses f_bavail, what is
    // left for ordinary users.
    EXPECT_EQ(lines[0].capacitySize, static_cast<std::int64_t>(figures.f_blocks * figures.f_frsize / 512));
    EXPECT_EQ(lines[0].availableSize, static_cast<std::int64_t>(figures.f_bavail * figures.f_frsize / 512));
}

TEST(MachineSettingsFactoryTest, LiveDisksAreErasedByTheDiskToolUnderTheVolumesRoot) {
    const MachineSettings settings = MachineSettingsFactory::forLiveMachine();
    EXPECT_EQ(std::filesystem::path(settings.diskUtilityCommand).filename(), "ulvane-diskutil");
    EXPECT_EQ(settings.diskUtilityArguments,
              (std::vector<std::string>{"--volumes-root", settings.volumesRoot}));
    // The live machine must not offer the formats that belong to a world.
    for (const auto& format : settings.formatTypes)
        EXPECT_TRUE(format != "APFS" && format != "HFS+")
            << "a world's format on the live machine: " << format;
}

TEST(MachineSettingsFactoryTest, LiveModelIsTheFirstLineOrAbsent) {
    TempDir dir;
    // The blank before the line end is trimmed too. A first line with nothing on it counts as no
    // model, just like a missing file.
    writeFile(dir / "product_name", "Workstation 9000 \n");
    EXPECT_EQ(MachineSettingsFactory::liveMachineModel(dir / "product_name"),
              std::optional<std::string>("Workstation 9000"));
    writeFile(dir / "empty", "\n");
    EXPECT_EQ(MachineSettingsFactory::liveMachineModel(dir / "empty"), std::nullopt);
    EXPECT_EQ(MachineSettingsFactory::liveMachineModel(dir / "missing"), std::nullopt);
}
