/*
 * Runs the scan command in process and checks the status, the JSON report and the error text it
 * hands back. The tests go through scan(), which gives the command two string streams and returns
 * their contents together with the status. Three tests build a demo world in a temporary folder
 * and scan that; the last passes no world, so the command looks at the machine the test runs on.
 */
#include "ScanCommand.h"

#include "TempDir.h"
#include "WorldFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {
struct ScanOutput {
    int status;
    std::string output;
    std::string errors;
};

ScanOutput scan(const std::optional<std::filesystem::path>& world, const std::string& edition = "Ulvane") {
    std::ostringstream output;
    std::ostringstream errors;
    const int status = runScanCommand(world, edition, output, errors);
    return {status, output.str(), errors.str()};
}
} // namespace

TEST(ScanCommandTest, RecordsUseTheirFieldNamesLeaveAbsentFieldsOutAndKeepFlags) {
    TempDir dir;
    const auto result = scan(buildDemoWorld(dir / "world"));
    // Stops the test here on failure, with the command's own reason, because parsing an empty or
    // broken report would throw and hide it.
    ASSERT_EQ(result.status, 0) << result.errors;
    const auto report = nlohmann::json::parse(result.output);

    for (const char* key : {"tbArray", "otherDiskArray", "otherTBArray", "machineModel"})
        EXPECT_TRUE(report.contains(key)) << key;
    ASSERT_EQ(report["tbArray"].size(), 1u);
    const auto& enclosure = report["tbArray"][0];
    EXPECT_TRUE(enclosure["moduleName"].is_string());
    EXPECT_TRUE(enclosure["uid"].is_number_integer());
    EXPECT_TRUE(enclosure["parentTb"].is_number_integer()) << "the enclosure hangs behind the host's switch";
    EXPECT_EQ(enclosure["isUnauthorized"], false) << "a switch without the mark needs no approval";
    ASSERT_EQ(enclosure["hddArray"].size(), 4u);
    for (const auto& disk : enclosure["hddArray"]) {
        for (const char* key : {"hddModel", "hddSN", "devPath", "slotPath", "diskSize", "bsdPathArray"})
            EXPECT_TRUE(disk.contains(key)) << key << " in " << disk.dump();
        EXPECT_TRUE(disk["isUnFormated"].is_boolean());
        EXPECT_TRUE(disk["isRaidFormated"].is_boolean());
        EXPECT_TRUE(disk["diskSize"].is_number_integer());
    }
    const auto& volume = enclosure["hddArray"][0]["bsdPathArray"][0];
    EXPECT_TRUE(volume["capacitySize"].is_number_integer());
    EXPECT_TRUE(volume["mountPoint"].is_string());

    // Relies on the demo world's USB disk being the last entry; another disk listed after it would
    // make the two checks below look at the wrong one.
    const auto& usb = report["otherDiskArray"].back();
    EXPECT_FALSE(usb.contains("hddSN")) << "USB disks have no serial number";
    EXPECT_FALSE(usb.contains("slotPath")) << "disks outside enclosures have no bay";
    EXPECT_EQ(report["machineModel"], DemoWorld::machineModel);
}

TEST(ScanCommandTest, TheEditionDecidesWhetherUsbDisksAreScanned) {
    TempDir dir;
    const auto world = buildDemoWorld(dir / "world");
    const auto ulvane = nlohmann::json::parse(scan(world, "Ulvane").output);
    const auto corvaline = nlohmann::json::parse(scan(world, "Corvaline").output);
    // One is added to the smaller side rather than subtracted from the larger, since sizes are
    // unsigned and 0 - 1 would wrap around.
    EXPECT_EQ(corvaline["otherDiskArray"].size() + 1, ulvane["otherDiskArray"].size());
}

TEST(ScanCommandTest, AWorldThatFailsItsCheckGivesStatusTwoAndTheReason) {
    TempDir dir;
    const auto world = buildDemoWorld(dir / "world");
    // The text breaks off after the colon of "name", so the snapshot is not valid JSON and the
    // world cannot be loaded.
    writeFile(world / "registry.json",
              R"({"format": "ulvane-registry-snapshot", "version": 1, "root": {"name": )");
    const auto result = scan(world);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.output.empty());
    EXPECT_NE(result.errors.find("registry.json"), std::string::npos) << result.errors;

    // A world folder that does not exist ends in the same status as a damaged one.
    EXPECT_EQ(scan(dir / "no-such-world").status, 2);
}

TEST(ScanCommandTest, TheLiveMachineWithoutARegistryStillGivesTheFourKeys) {
    const auto result = scan(std::nullopt);
    ASSERT_EQ(result.status, 0);
    const auto report = nlohmann::json::parse(result.output);
    EXPECT_TRUE(report["tbArray"].is_array());
    EXPECT_TRUE(report["otherDiskArray"].is_array());
    EXPECT_TRUE(report["otherTBArray"].is_array());
    EXPECT_TRUE(report.contains("machineModel"));
}
