#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace {
const fs::path sourceRoot = fs::path(ULVANE_FIXTURES_DIR).parent_path().parent_path();

// The ENVIRONMENT sections of every man page, one text.
std::string environmentSections() {
    std::string sections;
    for (const auto& page : fs::directory_iterator(sourceRoot / "packaging/man")) {
        const std::string text = readFile(page.path());
        const auto start = text.find(".SH ENVIRONMENT\n");
        if (start != std::string::npos)
            sections += text.substr(start, text.find("\n.SH ", start + 1) - start);
    }
    return sections;
}
} // namespace

// A variable the programs read is one a user may set, so its man page says what it does.
TEST(ManPageTest, EveryEnvironmentVariableTheProgramsReadIsDocumented) {
    const std::regex read(
        R"re((?:getenv|[vV]ariable|qEnvironmentVariable(?:IsSet)?)\(\s*"([A-Z][A-Z0-9_]*)"|Variable\s*=\s*"([A-Z][A-Z0-9_]*)")re");
    std::set<std::string> names;
    for (const char* folder : {"src", "tools"}) {
        for (const auto& entry : fs::recursive_directory_iterator(sourceRoot / folder)) {
            const std::string text = entry.is_regular_file() ? readFile(entry.path()) : std::string();
            for (std::sregex_iterator it(text.begin(), text.end(), read), end; it != end; ++it)
                names.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
        }
    }
    EXPECT_TRUE(names.count("ULVANE_VOLUMES_ROOT")) << "the search finds the variables";
    const std::string documented = environmentSections();
    for (const auto& name : names) {
        // As a heading of the list: ".B NAME", or ".BR NAME ..." for several at once.
        const std::regex heading("\\n\\.BR? (?:[A-Z0-9_]+ \", \" )*" + name + "(?:\\n| )");
        EXPECT_TRUE(std::regex_search(documented, heading))
            << name << " is read but no man page's ENVIRONMENT section describes it";
    }
}
