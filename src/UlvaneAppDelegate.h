#pragma once

#include <string>

// Creates the main window on first use, shows it and starts it.
class UlvaneAppDelegate {
public:
    explicit UlvaneAppDelegate(std::string edition);
    const std::string& edition() const { return edition_; }

private:
    std::string edition_;
};
