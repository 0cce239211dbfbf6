/*
 * Checks the file-system catalogue behind FileSystemChoice: available() narrows it to what the
 * programs and the kernel support, find() returns a pointer to an entry or null, and the entry
 * found judges labels and disk sizes. The machine is played by a set of program names and a text
 * in the form of /proc/filesystems, so the expected answers do not depend on the host. Several
 * limits are tested in pairs, the last value accepted beside the first one refused.
 */
#include "DiskUtil/FileSystemChoice.h"

#include <gtest/gtest.h>

#include <set>

TEST(FileSystemChoiceTest, OffersOnlyWhatThisMachineCanMakeAndMount) {
    // Types that need no block device carry nodev in the first column, the others an empty column
    // before the tab. There is no exfat line, so exFAT can be offered only through
    // mount.exfat-fuse.
    const std::string kernel = "nodev\tsysfs\n\text4\n\tvfat\n\txfs\nnodev\tfuse\n";
    const std::set<std::string> programs{"mkfs.ext4", "mkfs.vfat", "mkfs.exfat", "mount.exfat-fuse",
                                         "mkfs.btrfs"};
    const auto has = [&](const std::string& name) { return programs.count(name) > 0; };
    std::vector<std::string> names;
    for (const auto& choice : FileSystemChoice::available(has, kernel))
        names.push_back(choice.name);
    // exFAT through its FUSE helper; btrfs has mkfs but no kernel support; xfs the reverse.
    EXPECT_EQ(names, (std::vector<std::string>{"ext4", "exFAT", "FAT"}));
    EXPECT_EQ(FileSystemChoice::find("exFAT")->mountType(kernel), "exfat-fuse");
    // mountType() goes by the kernel text it is given: one added exfat line turns the answer from
    // the FUSE helper's type to the kernel's own.
    EXPECT_EQ(FileSystemChoice::find("exfat")->mountType(kernel + "\texfat\n"), "exfat");
}

TEST(FileSystemChoiceTest, FindsByShownNameOrToolType) {
    EXPECT_EQ(FileSystemChoice::find("EXFAT")->name, "exFAT");
    EXPECT_EQ(FileSystemChoice::find("vfat")->name, "FAT");
    EXPECT_EQ(FileSystemChoice::find("APFS"), nullptr);
}

TEST(FileSystemChoiceTest, LabelLimitsCountWhatEachFileSystemStores) {
    struct Case {
        const char* fileSystem;
        std::string label;
        bool fits;
    };
    const std::string twelveAccents = "éééééééééééé"; // 12 characters, 24 bytes
    // The unit differs by type: ext4 counts bytes (16), exFAT counts UTF-16 units (11). Eleven é
    // are 22 bytes and still fit exFAT, while nine é are 18 bytes and too many for ext4. The
    // picture takes 2 units, so with ten more characters it needs 12.
    const std::vector<Case> cases{
        {"ext4", "Sixteen bytes 16", true},
        {"ext4", "Seventeen bytes!!", false},
        {"ext4", "éééééééé", true},   // 16 bytes
        {"ext4", "ééééééééé", false}, // 18 bytes
        {"exFAT", "Eleven char", true},
        {"exFAT", "ééééééééééé", true}, // 11 characters, 22 bytes
        {"exFAT", twelveAccents, false},
        {"exFAT",
         "\xF0\x9F\x93\xB7"
         "ten chars!",
         false}, // 11 characters; a picture counts twice in UTF-16
        {"FAT", "BACKUP 2024", true},
        {"FAT", "BACKUP 20245", false},
        {"FAT", "Café", false},
        {"FAT", "A.B", false},
        {"NTFS", std::string(128, 'n'), true},
        {"NTFS", std::string(129, 'n'), false},
        {"btrfs", std::string(255, 'b'), true},
        {"xfs", "Twelve bytes", true},
        {"xfs", "Thirteen byte", false},
    };
    for (const auto& c : cases) {
        const auto problem = FileSystemChoice::find(c.fileSystem)->labelProblem(c.label);
        EXPECT_EQ(!problem, c.fits) << c.fileSystem << " \"" << c.label << "\"";
        if (problem) {
            EXPECT_NE(problem->find(c.fileSystem), std::string::npos) << *problem;
        }
    }
}

TEST(FileSystemChoiceTest, NamesTakeTheArticleTheyAreSaidWith) {
    const std::pair<const char*, const char*> cases[] = {
        {"ext4", "An ext4 volume name"}, {"exFAT", "An exFAT volume name"}, {"NTFS", "An NTFS volume name"},
        {"xfs", "An xfs volume name"},   {"FAT", "A FAT volume name"},      {"btrfs", "A btrfs volume name"}};
    for (const auto& [fileSystem, start] : cases) {
        // 300 characters are beyond even the widest limits, those of NTFS (128) and btrfs, so each
        // of the six types returns a problem whose first words can be checked.
        const auto problem = FileSystemChoice::find(fileSystem)->labelProblem(std::string(300, 'x'));
        ASSERT_TRUE(problem) << fileSystem;
        EXPECT_EQ(problem->rfind(start, 0), 0u) << *problem;
    }
}

TEST(FileSystemChoiceTest, ADiskTooSmallForTheFileSystemIsRefusedWithItsMinimum) {
    constexpr std::uint64_t MiB = 1 << 20;
    struct Case {
        const char* fileSystem;
        std::uint64_t bytes;
        bool wholeDisk;
        bool fits;
    };
    // A whole disk must also hold the partition table, which takes 2 MiB. For xfs, 302 MiB is
    // therefore the least for a disk, while a partition fits at exactly 300 MiB and fails one byte
    // below.
    const Case cases[] = {
        {"xfs", 256 * MiB, true, false},      {"xfs", 301 * MiB, true, false}, // the table's room is missing
        {"xfs", 302 * MiB, true, true},       {"xfs", 300 * MiB, false, true},
        {"xfs", 300 * MiB - 1, false, false}, {"btrfs", 100 * MiB, true, false},
        {"btrfs", 112 * MiB, true, true},     {"ext4", 256 * MiB, true, true},
        {"exFAT", 2 * MiB, false, false},     {"FAT", 0, true, false},
    };
    for (const auto& c : cases) {
        const FileSystemChoice& choice = *FileSystemChoice::find(c.fileSystem);
        EXPECT_EQ(choice.fits(c.bytes, c.wholeDisk), c.fits) << c.fileSystem << " " << c.bytes;
        // Both questions must give the same verdict: a problem text comes back exactly when fits()
        // says no.
        EXPECT_EQ(!choice.sizeProblem("Slot-C", c.bytes, c.wholeDisk), c.fits)
            << c.fileSystem << " " << c.bytes;
    }
    EXPECT_EQ(*FileSystemChoice::find("xfs")->sizeProblem("/dev/loop6", 256 * MiB, true),
              "/dev/loop6 is too small for xfs: at least 302 MiB (300 MiB for the file system, 2 MiB for the "
              "partition table); it has 256 MiB.");
    EXPECT_EQ(*FileSystemChoice::find("xfs")->sizeProblem("/dev/loop6p2", 200 * MiB, false),
              "/dev/loop6p2 is too small for xfs: at least 300 MiB; it has 200 MiB.");
    // The format box offers what fits the smallest disk; a world's own formats stay.
    EXPECT_EQ(FileSystemChoice::fitting({"ext4", "btrfs", "xfs", "APFS"}, {4000 * MiB, 256 * MiB}),
              (std::vector<std::string>{"ext4", "btrfs", "APFS"}));
    // Without any disk there is no smallest size, so nothing is dropped. In the call above 256 MiB
    // decides: xfs goes, and APFS stays because find() has no entry, and so no minimum, for it.
    EXPECT_EQ(FileSystemChoice::fitting({"ext4", "xfs"}, {}), (std::vector<std::string>{"ext4", "xfs"}));
}
