/*
 * Builds a registry tree of media and a made-up mount list, and checks the table that
 * LiveCapture::mountTable joins from the two, with block counts coming from a callback in place of
 * a real file system query.
 */
#include "LiveCapture.h"

#include "RegistryBuilder.h"

#include <gtest/gtest.h>

namespace {
std::shared_ptr<const IORegistryTree>
mediaTree(const std::vector<std::pair<std::string, std::int64_t>>& media) {
    RegistryBuilder builder;
    for (const auto& [name, bytes] : media)
        builder.add(builder.root(), name + "@1", "IOMedia", {{"BSD Name", {name}}, {"Size", {bytes}}});
    return builder.build();
}
} // namespace

TEST(LiveCaptureTest, MountsBecomeUniqueVolumeFoldersWithTheStartupVolumeFirst) {
    const auto tree =
        mediaTree({{"vda", 4096}, {"sdb1", 1024}, {"sdc1", 2048}, {"mapper/x", 512}, {"sdd1", 512}});
    const auto mount = [](std::string device, std::string point, std::string type, std::string source) {
        return MountInfo::Entry{0, std::move(device), std::move(point), std::move(type), std::move(source)};
    };
    const std::vector<MountInfo::Entry> mounts = {
        mount("8:17", "/media/ada/Data", "ext4", "/dev/sdb1"),
        mount("254:0", "/", "ext4", "/dev/vda"),
        mount("8:33", "/mnt/Data", "ext4", "/dev/sdc1"),
        mount("8:17", "/srv/bound", "ext4", "/dev/sdb1"), // the same device again: a bind mount
        mount("0:21", "/proc", "proc", "proc"),
        mount("8:49", "/mnt/gone", "ext4", "/dev/sde1"), // no medium of the registry
        mount("253:0", "/", "ext4", "/dev/mapper/x"), // a second "/" (over-mounted) is a volume like others
        mount("8:65", "/mnt/..", "ext4", "/dev/sdd1"),
    };
    const auto table =
        LiveCapture::mountTable(*tree, mounts, [](const MountInfo::Entry& mount) -> LiveCapture::Blocks {
            if (mount.source == "/dev/vda")
                return {100, 60};
            return {0, mount.source == "/dev/sdb1" ? 1 : 0}; // unknown capacity: nothing counts as used
        });
    // The later "/" is the startup volume and the covered one is named after its device; the rest
    // stand in the tree's order. Without a capacity from the callback the medium's size is counted
    // in blocks of 512 bytes: sdb1 has 1024 / 512 = 2. The second Data gets a number, and
    // "/mnt/.." yields no usable name, so sdd1 takes its device name.
    const std::vector<MountEntry> expected = {
        {"/dev/mapper/x", "/", 1},        {"/dev/vda", "Volumes/vda", 100, 60},
        {"/dev/sdb1", "Volumes/Data", 2}, {"/dev/sdc1", "Volumes/Data 2", 4},
        {"/dev/sdd1", "Volumes/sdd1", 1},
    };
    EXPECT_EQ(table, expected);
}
