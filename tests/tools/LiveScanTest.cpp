/*
 * Runs the built programs as child processes and compares what they print. A scan's JSON is taken
 * either live, on this machine or inside a umockdev testbed, or from a world folder that the
 * capture command wrote just before. Live and replayed reports must agree once the values that
 * depend on mounts are stripped; free space has a test of its own with some tolerance.
 */
#include "ChildProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
const std::string bin = ULVANE_BIN_DIR;
const std::string fixtures = std::string(ULVANE_FIXTURES_DIR) + "/live/";

// An expectation rather than an assertion, as a function that returns a value cannot use ASSERT.
// With exceptions switched off, output that is not JSON gives a discarded value instead of a
// throw.
nlohmann::json scanJson(const ChildProcessResult& result) {
    EXPECT_EQ(result.exitStatus, 0) << result.errorOutput;
    return nlohmann::json::parse(result.output, nullptr, false);
}

// The report without what only a running machine knows: mount points and free space.
nlohmann::json withoutMounts(nlohmann::json report) {
    // Works on the by-value copy, so the caller's report stays whole. A key that is absent is
    // created as null by the lookup, and looping over null does nothing.
    auto strip = [](nlohmann::json& disks) {
        for (auto& disk : disks) {
            for (auto& volume : disk["bsdPathArray"]) {
                volume.erase("mountPoint");
                volume.erase("capacitySize");
                volume.erase("availableSize");
            }
        }
    };
    for (auto& enclosure : report["tbArray"])
        strip(enclosure["hddArray"]);
    for (auto& enclosure : report["otherTBArray"])
        strip(enclosure["hddArray"]);
    strip(report["otherDiskArray"]);
    return report;
}

// The "--" ends umockdev-run's own options, so that a later "--scan" reaches the program under
// test and is not taken as one of them.
ChildProcessResult inTestbed(const std::string& fixture, const std::vector<std::string>& command) {
    std::vector<std::string> arguments = {"--device", fixtures + fixture, "--"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return runChildProcess("/usr/bin/umockdev-run", arguments);
}
} // namespace

TEST(LiveScanTest, ScanUnderATestbedListsTheEnclosureWithBaysModelsAndSerials) {
    const auto report = scanJson(inTestbed("one-enclosure.umockdev", {bin + "/ulvane-tessaro", "--scan"}));
    // The report is const, and indexing a const JSON array past its end is not checked, so the
    // sizes are asserted before any element is read.
    ASSERT_EQ(report["tbArray"].size(), 1u) << report.dump(2);
    const auto& bays = report["tbArray"][0]["hddArray"];
    ASSERT_EQ(bays.size(), 4u);
    EXPECT_EQ(bays[0]["slotPath"], "Slot-A");
    EXPECT_EQ(bays[0]["hddModel"], "Harrow HD4000-NAS");
    EXPECT_EQ(bays[3]["slotPath"], "Slot-D");
    EXPECT_EQ(bays[3]["hddSN"], "HR1K-6Y7LR0F3");
}

TEST(LiveScanTest, CapturedTestbedScansAsTheLiveMachineDid) {
    TempDir dir;
    // Both fixtures capture into this one folder. The second round therefore meets the first one's
    // world, and leftovers that change the scan would show as a difference.
    const auto world = (dir / "world").string();
    for (const char* fixture : {"two-enclosures.umockdev", "usb-and-other-thunderbolt.umockdev"}) {
        SCOPED_TRACE(fixture);
        const auto live = scanJson(inTestbed(fixture, {bin + "/ulvane-tessaro", "--scan"}));
        const auto captured = inTestbed(fixture, {bin + "/ulvane-world", "capture", world});
        ASSERT_EQ(captured.exitStatus, 0) << captured.errorOutput;
        // Runs outside the testbed: the devices can come only from the captured world, not from
        // the fixture.
        const auto replayed =
            scanJson(runChildProcess(bin + "/ulvane-tessaro", {"--scan", "--world", world}));
        EXPECT_EQ(withoutMounts(replayed), withoutMounts(live));
    }
}

TEST(LiveScanTest, CaptureOfThisMachineScansAsTheLiveScanDoes) {
    TempDir dir;
    const auto world = (dir / "world").string();
    // Scan and capture look at the real hardware one after the other, so a disk plugged in or
    // removed between them makes the reports differ.
    const auto live = scanJson(runChildProcess(bin + "/ulvane-tessaro", {"--scan"}));
    const auto captured = runChildProcess(bin + "/ulvane-world", {"capture", world});
    ASSERT_EQ(captured.exitStatus, 0) << captured.errorOutput;
    const auto replayed = scanJson(runChildProcess(bin + "/ulvane-tessaro", {"--scan", "--world", world}));
    EXPECT_EQ(withoutMounts(replayed), withoutMounts(live));
    const auto machine = nlohmann::json::parse(readFile(dir / "world" / "machine.json"));
    EXPECT_EQ(machine["deviceNodePrefix"], "/dev/");
}

TEST(LiveScanTest, ACapturedStartupVolumeKeepsItsLiveFreeSpace) {
    TempDir dir;
    const auto world = (dir / "world").string();
    // Gives null when no volume is mounted at "/". The return type is spelled out because one
    // branch returns a JSON value and the other nullptr, which a lambda could not deduce as one
    // type.
    const auto findRoot = [](const nlohmann::json& report) -> nlohmann::json {
        for (const auto& disk : report["otherDiskArray"]) {
            for (const auto& volume : disk["bsdPathArray"]) {
                if (volume.value("mountPoint", "") == "/")
                    return volume;
            }
        }
        return nullptr;
    };
    const auto live = findRoot(scanJson(runChildProcess(bin + "/ulvane-tessaro", {"--scan"})));
    if (live.is_null())
        GTEST_SKIP() << "this machine shows no startup disk with \"/\" mounted";
    const auto captured = runChildProcess(bin + "/ulvane-world", {"capture", world});
    ASSERT_EQ(captured.exitStatus, 0) << captured.errorOutput;
    const auto replayed =
        findRoot(scanJson(runChildProcess(bin + "/ulvane-tessaro", {"--scan", "--world", world})));
    // The live scan did show "/", so its absence here is a failure of the replay and no reason to
    // skip.
    ASSERT_FALSE(replayed.is_null());
    EXPECT_EQ(replayed["capacitySize"], live["capacitySize"]);
    // Other programs write meanwhile; the world adds only its own few files.
    const auto capacity = live["capacitySize"].get<std::int64_t>();
    // Both values are signed 64-bit, so the difference may be negative before abs, whichever way
    // the free space moved.
    const auto difference =
        std::abs(replayed["availableSize"].get<std::int64_t>() - live["availableSize"].get<std::int64_t>());
    // A fiftieth is 2 percent: with a capacity of 500,000,000,000 the two may differ by less than
    // 10,000,000,000.
    EXPECT_LT(difference, capacity / 50) << "live " << live.dump() << ", replayed " << replayed.dump();
}

TEST(LiveScanTest, CaptureRefusesAFolderThatIsNotAWorld) {
    TempDir dir;
    // A folder with a stranger's file in it; the last check reads the file again, as a refusal
    // must come before anything is overwritten.
    writeFile(dir / "folder" / "notes.txt", "mine");
    const auto result = runChildProcess(bin + "/ulvane-world", {"capture", (dir / "folder").string()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.errorOutput.find("is not a world"), std::string::npos) << result.errorOutput;
    EXPECT_EQ(readFile(dir / "folder" / "notes.txt"), "mine");
}
