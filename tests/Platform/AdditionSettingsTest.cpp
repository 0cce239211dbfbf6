/*
 * Drives a small store of on/off switches kept in one JSON file. What a setter saved is checked by
 * building a new AdditionSettings on the same path, so the answer has to come from the disk and
 * not from the object that was changed. The last test needs its ScopedVariable objects alive while
 * defaultFile() reads the environment.
 */
#include "AdditionSettings.h"

#include "ScopedVariable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(AdditionSettingsTest, NoFileMeansOffAndTheFileIsWrittenOnlyWhenASettingChanges) {
    TempDir dir;
    const fs::path file = dir / "config/ulvane-tessaro/additions.json";
    AdditionSettings settings(file);
    EXPECT_FALSE(settings.writeHashManifests());
    EXPECT_TRUE(settings.loadProblem().empty());
    // Setting the value already in force reports success and must leave the disk without a file.
    EXPECT_EQ(settings.setWriteHashManifests(false), std::nullopt);
    EXPECT_FALSE(fs::exists(file));

    EXPECT_EQ(settings.setWriteHashManifests(true), std::nullopt);
    EXPECT_TRUE(settings.writeHashManifests());
    EXPECT_TRUE(AdditionSettings(file).writeHashManifests());
    const auto written = fs::last_write_time(file);
    // Replaces the file from outside with one that holds an extra switch; a setter that wrote back
    // only its own key would lose laterSwitch below.
    writeFile(file, R"({"writeHashManifests": true, "laterSwitch": true, "note": "kept out"})");
    AdditionSettings reread(file);
    EXPECT_TRUE(reread.value("laterSwitch"));
    EXPECT_EQ(reread.setWriteHashManifests(false), std::nullopt);
    EXPECT_FALSE(AdditionSettings(file).writeHashManifests());
    EXPECT_TRUE(AdditionSettings(file).value("laterSwitch"));
    EXPECT_NE(fs::last_write_time(file), written);
}

TEST(AdditionSettingsTest, AFileThatIsNoObjectOfSwitchesLeavesEverythingOff) {
    TempDir dir;
    const struct {
        std::string content;
        bool problem;
    } cases[] = {
        {"{", true},
        {"[true]", true},
        {R"({"writeHashManifests": true, "writeHashManifests": true})", true},
        {R"({"writeHashManifests": "yes"})", false}, // not a switch: left alone
    };
    for (const auto& [content, problem] : cases) {
        writeFile(dir / "a.json", content);
        AdditionSettings settings(dir / "a.json");
        EXPECT_FALSE(settings.writeHashManifests()) << content;
        EXPECT_EQ(!settings.loadProblem().empty(), problem) << content;
    }
}

TEST(AdditionSettingsTest, TheFileLivesInTheXdgConfigFolder) {
    {
        ScopedVariable config("XDG_CONFIG_HOME", "/tmp/xdg-config");
        EXPECT_EQ(AdditionSettings::defaultFile(), "/tmp/xdg-config/ulvane-tessaro/additions.json");
    }
    // A relative path in XDG_CONFIG_HOME is ignored, so the result falls back to .config under
    // HOME.
    ScopedVariable relative("XDG_CONFIG_HOME", "relative/path");
    ScopedVariable home("HOME", "/home/ada");
    EXPECT_EQ(AdditionSettings::defaultFile(), "/home/ada/.config/ulvane-tessaro/additions.json");
}
