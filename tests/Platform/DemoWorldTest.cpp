/*
 * Checks how the demo folder is derived from XDG_DATA_HOME and HOME: an absolute XDG_DATA_HOME
 * wins, while an unset, empty or relative one falls back to .local/share under HOME.
 */
#include "DemoWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {
// Sets or unsets one environment variable for the life of the object.
class ScopedEnvironment {
public:
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv that follows. The name is kept as a bare pointer, so it must outlive the object, as a
    // literal does.
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};
} // namespace

TEST(DemoWorldTest, TheDemoFolderFollowsTheXdgDataHomeRules) {
    struct Case {
        std::optional<std::string> xdgDataHome;
        std::string home;
        std::string folder;
    };
    const Case cases[] = {
        {"/srv/data", "/home/ann", "/srv/data/ulvane-tessaro/demo-world"},
        {std::nullopt, "/tmp/try", "/tmp/try/.local/share/ulvane-tessaro/demo-world"},
        {"", "/tmp/try", "/tmp/try/.local/share/ulvane-tessaro/demo-world"},
        {"relative/data", "/tmp/try", "/tmp/try/.local/share/ulvane-tessaro/demo-world"},
    };
    for (const Case& c : cases) {
        // Both guards end with each pass, so no case sees the variables of the one before.
        ScopedEnvironment xdg("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(DemoWorld::defaultFolder(), c.folder) << c.xdgDataHome.value_or("(unset)");
    }
}
