/*
 * Checks how a machine's login name, optional model and mounts are written to JSON and read back,
 * and which descriptions are refused. The expectations read in opposite directions: save and
 * checkFolderName give something true only when there is a problem, while load and parse give a
 * result that is false on failure and then carries the message.
 */
#include "MachineDescription.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {
// Both arguments are pasted in as raw JSON, so the login brings its own quotes and a test can pass
// a broken or repeated mount. An empty mounts string gives an empty array.
std::string machineWith(const std::string& mounts, const std::string& login = R"("ada")") {
    return R"({"format": "ulvane-machine", "version": 1, "loginName": )" + login + R"(, "mounts": [)" +
           mounts + "]}";
}
} // namespace

TEST(MachineDescriptionTest, RoundTripsThroughTheFile) {
    TempDir dir;
    MachineDescription machine;
    machine.loginName = "ada lovelace";
    machine.machineModel = "DesktopPro7,1";
    machine.mounts = {{"/dev/disk0s2", "/", 1953800472, 1200000000},
                      {"/dev/disk4s2", "Volumes/My Disk", 98304}};
    ASSERT_FALSE(MachineDescription::save(machine, dir / "machine.json"));
    const auto loaded = MachineDescription::load(dir / "machine.json");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded.value(), machine);
    EXPECT_EQ(loaded->mountOf("/dev/disk4s2")->volumeName(), "My Disk");
    EXPECT_TRUE(loaded->mountOf("/dev/disk0s2")->isStartup());
    // A device is matched whole: /dev/disk4 is the start of /dev/disk4s2 but has no mount of its
    // own.
    EXPECT_EQ(loaded->mountOf("/dev/disk4"), nullptr);

    // An unset model has to be read back as unset, not as an empty string, and the second save has
    // to replace the model stored by the first.
    machine.machineModel.reset();
    ASSERT_FALSE(MachineDescription::save(machine, dir / "machine.json"));
    EXPECT_FALSE(MachineDescription::load(dir / "machine.json")->machineModel.has_value());
}

TEST(MachineDescriptionTest, RejectsMalformedDescriptions) {
    const std::string good = R"({"device": "/dev/disk4s2", "directory": "Volumes/Media", "blocks": 100})";
    struct Case {
        std::string input;
        std::string fragment;
    };
    // 18446744073709551616 is 2^64 and 9223372036854775808 is 2^63, one more than a signed 64-bit
    // integer holds, so both are out of range, while blocks given as 1.5 or as text count as
    // missing. Giving the good mount twice repeats its device; the row with disk5s2 repeats only
    // the folder, which is refused on its own.
    const std::vector<Case> cases = {
        {machineWith(good).substr(0, 60), "not valid JSON"},
        {R"({"format": "ulvane-machine", "version": 1, "mounts": []})", R"(missing "loginName")"},
        {machineWith("", R"("..")"), "login name: the name \"..\" is not allowed"},
        {machineWith("", R"("a/b")"), "login name: the name \"a/b\" must not contain"},
        {machineWith("", R"("")"), "login name: the name is empty"},
        {machineWith(R"({"device": "disk4", "directory": "/", "blocks": 1})"), "must be a node under /dev/"},
        {machineWith(R"({"device": "/dev/disk 4", "directory": "/", "blocks": 1})"),
         "must not contain blanks"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "/etc", "blocks": 1})"),
         R"(must be "/" or "Volumes/NAME")"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "Volumes/../../etc", "blocks": 1})"),
         "must not contain \"/\""},
        {machineWith(R"({"device": "/dev/disk4", "directory": "Volumes/..", "blocks": 1})"),
         "is not allowed"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "Volumes/", "blocks": 1})"),
         "the name is empty"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "Volumes/a\u0007", "blocks": 1})"),
         "control characters"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "/", "blocks": 0})"), "positive number"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "/", "blocks": "9"})"), R"(missing "blocks")"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "/"})"), R"(missing "blocks")"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "/", "blocks": 18446744073709551616})"),
         R"("blocks" is out of range)"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "/", "blocks": 9223372036854775808})"),
         R"("blocks" is out of range)"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "/", "blocks": 1.5})"), R"(missing "blocks")"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "/", "blocks": 8, "usedBlocks": 9})"),
         R"("usedBlocks" must be between 0 and "blocks")"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "/", "blocks": 8, "usedBlocks": "1"})"),
         R"("usedBlocks" must be an integer)"},
        {machineWith(good + "," + good), "mounted twice"},
        {machineWith(good + R"(, {"device": "/dev/disk5s2", "directory": "Volumes/Media", "blocks": 1})"),
         "used twice"},
        {machineWith(R"({"device": "/dev/disk4", "directory": "/", "blocks": 1, "size": 2})"),
         R"(unknown key "size")"},
    };
    for (const Case& c : cases) {
        const auto machine = MachineDescription::parse(c.input);
        // Stops the test when bad input is accepted, because there is then no error() to read
        // below.
        ASSERT_FALSE(machine) << "accepted: " << c.input;
        EXPECT_NE(machine.error().find(c.fragment), std::string::npos)
            << "message: " << machine.error() << "\nexpected: " << c.fragment;
    }
}

TEST(MachineDescriptionTest, FolderNamesFollowTheVolumeNameRules) {
    // The length limit lies between 255 and 256 bytes. \xc3 opens a two-byte UTF-8 character and
    // \x28 cannot continue it, so that name is not valid UTF-8.
    for (const std::string& name :
         {std::string(""), std::string("."), std::string(".."), std::string("a/b"), std::string("tab\there"),
          std::string("line\n"), std::string(256, 'x'), std::string("\xc3\x28")})
        EXPECT_TRUE(MachineDescription::checkFolderName(name)) << name;
    for (const std::string& name :
         {std::string("Backup 1"), std::string(255, 'x'), std::string("Résumé"), std::string("...")})
        EXPECT_FALSE(MachineDescription::checkFolderName(name)) << name;
}
