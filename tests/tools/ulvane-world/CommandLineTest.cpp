/*
 * Runs the tool with bad command lines and with damaged world files, then checks the exit status
 * and the message on the error output. A usage mistake must end with status 2, a world that cannot
 * be read with status 1. The second test keeps one world and breaks it in a new way at each step,
 * so the steps cannot be reordered freely.
 */
#include "TempDir.h"
#include "WorldFixture.h"
#include "WorldTool.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(CommandLineTest, UsageErrorsExitTwoWithAUsageLine) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"format"},
                                               {"df"},
                                               {"df", "--world"},
                                               {"plug", "--world", "/tmp"},
                                               {"unplug", "a", "b", "--world", "/tmp"},
                                               {"demo"},
                                               {"demo", "a", "b"}}) {
        const auto result = runWorldTool(arguments);
        EXPECT_EQ(result.exitStatus, 2) << (arguments.empty() ? "" : arguments[0]);
        EXPECT_NE(result.errorOutput.find("usage: ulvane-world"), std::string::npos) << result.errorOutput;
    }
}

TEST(CommandLineTest, MissingGarbledOrEscapingWorldFilesAreRefused) {
    TempDir dir;
    const auto missing = runWorldTool({"df", "--world", (dir / "nowhere").string()});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.errorOutput.find("is not an existing folder"), std::string::npos);

    buildDemoWorld(dir / "world");
    const std::string world = (dir / "world").string();
    const std::string plugFile = (dir / "world" / DemoWorld::secondEnclosurePlug).string();
    const std::string registry = readFile(dir / "world/registry.json");

    // The text stops after a comma, so the object is left unclosed and the parser has to fail.
    writeFile(dir / "world/machine.json", "{\"format\": \"ulvane-machine\", \"version\": 1, ");
    const auto garbledMachine = runWorldTool({"df", "--world", world});
    EXPECT_EQ(garbledMachine.exitStatus, 1);
    EXPECT_NE(garbledMachine.errorOutput.find("machine.json: not valid JSON"), std::string::npos)
        << garbledMachine.errorOutput;
    EXPECT_TRUE(garbledMachine.output.empty());

    // The machine file must be valid again before the registry is cut in half, or the next run
    // could fail on the wrong file. A successful save gives a result that tests false.
    ASSERT_FALSE(MachineDescription::save(DemoWorld::machine("ada"), dir / "world/machine.json"));
    writeFile(dir / "world/registry.json", registry.substr(0, registry.size() / 2));
    const auto truncated = runWorldTool({"plug", plugFile, "--world", world});
    EXPECT_EQ(truncated.exitStatus, 1);
    EXPECT_NE(truncated.errorOutput.find("registry.json: not valid JSON"), std::string::npos)
        << truncated.errorOutput;

    // The link target is a complete, valid registry, so only the place it leads to can cause the
    // refusal. The old file goes first because a symlink cannot be created over an existing name.
    writeFile(dir / "outside.json", registry);
    fs::remove(dir / "world/registry.json");
    fs::create_symlink(dir / "outside.json", dir / "world/registry.json");
    const auto escaping = runWorldTool({"plug", plugFile, "--world", world});
    EXPECT_EQ(escaping.exitStatus, 1);
    EXPECT_NE(escaping.errorOutput.find("leads out of the world"), std::string::npos) << escaping.errorOutput;
    EXPECT_TRUE(readFile(dir / "outside.json") == registry);

    // This removes the link itself and not its target, which leaves the world with no registry at
    // all.
    fs::remove(dir / "world/registry.json");
    const auto absent = runWorldTool({"unplug", "UPSB@0", "--world", world});
    EXPECT_EQ(absent.exitStatus, 1);
    EXPECT_NE(absent.errorOutput.find("cannot open"), std::string::npos) << absent.errorOutput;
}
