/*
 * Takes locks on made-up loop disks, told apart by their device numbers, in a temporary runtime
 * folder; a lock is held as long as its DiskLock lives.
 */
#include "DiskLock.h"

#include "ScopedVariable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {
BlockDisk diskNumbered(unsigned minor) {
    BlockDisk disk;
    disk.node = "/dev/loop" + std::to_string(minor);
    disk.device = {7, minor};
    return disk;
}
} // namespace

TEST(DiskLockTest, ASecondEraseOfOneDiskThroughTheRuntimeFolderIsRefusedUntilTheFirstEnds) {
    TempDir runtime;
    ScopedVariable folder("XDG_RUNTIME_DIR", runtime.path().c_str());
    // Kept in an optional so that reset() below can end the first lock in mid-test.
    std::optional<Result<DiskLock>> first = DiskLock::onRuntimeFile(diskNumbered(16));
    ASSERT_TRUE(*first) << first->error();
    EXPECT_TRUE(fs::exists(runtime / "ulvane-erase-7:16.lock"));

    const auto second = DiskLock::onRuntimeFile(diskNumbered(16));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "/dev/loop16 is being erased or partitioned by another program.");
    EXPECT_TRUE(DiskLock::onRuntimeFile(diskNumbered(32))) << "another disk is not held up";

    first.reset();
    EXPECT_TRUE(DiskLock::onRuntimeFile(diskNumbered(16)));
}

TEST(DiskLockTest, WithoutARuntimeFolderNothingIsLocked) {
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // deduce.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative"}) {
        ScopedVariable folder("XDG_RUNTIME_DIR", value);
        const auto first = DiskLock::onRuntimeFile(diskNumbered(16));
        EXPECT_TRUE(first);
        // The first result is still alive here, so success shows that no lock was taken.
        EXPECT_TRUE(DiskLock::onRuntimeFile(diskNumbered(16)));
    }
}
