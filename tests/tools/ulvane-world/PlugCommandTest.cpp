/*
 * Plugs an enclosure described by a file into a demo world and unplugs it again. A plug adds the
 * entry to the registry and mounts its volumes; an unplug must restore both world files exactly
 * and move the volume data offline, where the next plug finds it. Bad plug files and ambiguous
 * names must be refused without changing the world, since later steps in the same test go on using
 * it.
 */
#include "TempDir.h"
#include "WorldFixture.h"
#include "WorldTool.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
class PlugCommandTest : public testing::Test {
protected:
    void SetUp() override { buildDemoWorld(world()); }

    fs::path world() const { return dir_ / "world"; }
    std::string plugFile() const { return (world() / DemoWorld::secondEnclosurePlug).string(); }
    // Appends the world option at the end, so tests pass only the verb and its operands.
    ChildProcessResult run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> full = arguments;
        full.push_back("--world");
        full.push_back(world().string());
        return runWorldTool(full);
    }

    TempDir dir_;
};
} // namespace

TEST_F(PlugCommandTest, PlugAndUnplugRoundTripKeepingTheVolumeContents) {
    // Both texts are kept from before the plug, as the unplug is checked against them byte for
    // byte.
    const std::string registry = readFile(world() / "registry.json");
    const std::string machine = readFile(world() / "machine.json");
    const auto plugged = run({"plug", plugFile()});
    ASSERT_EQ(plugged.exitStatus, 0) << plugged.errorOutput;

    const auto tree = RegistrySnapshot::load(world() / "registry.json");
    ASSERT_TRUE(tree) << tree.error();
    const std::string switchPath = DemoWorld::freeHostPortPath() + "/IOThunderboltSwitchType3@2";
    ASSERT_NE(RegistrySnapshot::find(*tree.value(), switchPath), nullptr);
    EXPECT_NE(RegistryEditing::mediumOf(*tree.value()->root, "/dev/disk9s2"), nullptr);
    const auto mounts = MachineDescription::load(world() / "machine.json");
    ASSERT_NE(mounts->mountOf("/dev/disk9s2"), nullptr);
    EXPECT_TRUE(fs::is_directory(world() / "Volumes/Gamma"));
    // This file is not part of the plug description, so finding it later proves that the data was
    // moved and not created again.
    writeFile(world() / "Volumes/Gamma/kept.txt", "keep me");

    const auto unplugged = run({"unplug", switchPath});
    ASSERT_EQ(unplugged.exitStatus, 0) << unplugged.errorOutput;
    EXPECT_TRUE(readFile(world() / "registry.json") == registry) << "the registry is not as before the plug";
    EXPECT_EQ(readFile(world() / "machine.json"), machine);
    EXPECT_FALSE(fs::exists(world() / "Volumes/Gamma"));
    // The offline folder is named after the node disk9s2, while the mounted folder carries the
    // volume name Gamma.
    EXPECT_EQ(readFile(world() / "Disks/disk9s2/kept.txt"), "keep me");

    // Plugging the same file again must take up the offline data and not start with an empty
    // volume.
    ASSERT_EQ(run({"plug", plugFile()}).exitStatus, 0);
    EXPECT_EQ(readFile(world() / "Volumes/Gamma/kept.txt"), "keep me");
}

TEST_F(PlugCommandTest, RefusesBadPlugsAndLeavesTheWorldAlone) {
    const std::string registry = readFile(world() / "registry.json");
    const std::string good = readFile(plugFile());
    // Changes the first match only. If the text is not found, find gives npos and replace throws
    // out_of_range, so a case cannot pass by testing an unchanged file.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string name;
        std::string content;
        std::string fragment;
    };
    // Each case spoils one thing in a plug file that otherwise works. The search texts include the
    // JSON quotes, so "disk9" matches that exact value and not the longer "/dev/disk9s2".
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() / 3), "not valid JSON"},
        {"no parent", replaced("\"parent\": \"IOService:/DesktopPro7,1", "\"parent\": \"IOService:/Nowhere"),
         "has no entry IOService:/Nowhere"},
        {"bad class", replaced("\"class\": \"IOMedia\"", "\"class\": \"IOMedium\""),
         "class \"IOMedium\" is not in the class hierarchy"},
        {"busy node", replaced("\"disk9\"", "\"disk4\""), "the device node /dev/disk4 is in use already"},
        {"stray mount", replaced("\"/dev/disk9s2\"", "\"/dev/disk42\""),
         "names no medium of the plugged entry"},
        {"escaping mount", replaced("\"Volumes/Gamma\"", "\"Volumes/../../etc\""), "must not contain \"/\""},
    };
    for (const Case& c : cases) {
        // The spoiled files are written beside the world and not inside it, so they do not alter
        // what is being checked.
        writeFile(dir_ / (c.name + ".json"), c.content);
        const auto result = run({"plug", (dir_ / (c.name + ".json")).string()});
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_NE(result.errorOutput.find(c.fragment), std::string::npos)
            << c.name << ": " << result.errorOutput;
        EXPECT_TRUE(readFile(world() / "registry.json") == registry) << c.name << ": the registry changed";
    }
    // The unspoiled file must still work after all the refusals, which shows that none left a
    // partial plug behind. Only the second run meets an entry that is already there.
    ASSERT_EQ(run({"plug", plugFile()}).exitStatus, 0);
    const auto twice = run({"plug", plugFile()});
    EXPECT_EQ(twice.exitStatus, 1);
    EXPECT_NE(twice.errorOutput.find("unplug it first"), std::string::npos) << twice.errorOutput;
}

TEST_F(PlugCommandTest, UnplugNeedsOneEntryAndNeverTheStartupDisk) {
    struct Case {
        std::string name;
        std::string fragment;
    };
    // Two switches share the bare name, so it is refused; adding the location, as in
    // "IOThunderboltSwitchType3@1" below, leaves a single match. The SATA entry is found but holds
    // the startup volume.
    for (const Case& c :
         std::vector<Case>{{"NoSuchEntry", "has no entry called"},
                           {"IOThunderboltSwitchType3", "names 2 entries; give the full path"},
                           {"SATA@1F,2", "the startup volume /dev/disk0s2 cannot be unmounted"}}) {
        const auto result = run({"unplug", c.name});
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_NE(result.errorOutput.find(c.fragment), std::string::npos)
            << c.name << ": " << result.errorOutput;
    }
    // Removing the switch must unmount the disks below it too: Media on disk4 goes offline with
    // its files, and disk5 loses its mount.
    const auto result = run({"unplug", "IOThunderboltSwitchType3@1"});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    EXPECT_FALSE(fs::exists(world() / "Volumes/Media"));
    EXPECT_TRUE(fs::exists(world() / "Disks/disk4s2/Video/clip-1.mov"));
    EXPECT_EQ(MachineDescription::load(world() / "machine.json")->mountOf("/dev/disk5s2"), nullptr);
}
