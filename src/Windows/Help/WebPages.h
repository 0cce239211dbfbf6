#pragma once

#include "VersionCheck/WebAddresses.h"

#include <string>

// Opening the maker's pages in the default browser.
namespace WebPages {
// The build's addresses, with the host replaced by ULVANE_WEB_HOST when that is set in the environment.
WebAddresses webAddresses();
// Hands the address to the desktop's default browser; false (and a diagnostic line) when that fails.
bool openAddress(const std::string& address);
// The help commands of the menu and the main window: the program's page.
bool openProductPage(const WebAddresses& addresses);
} // namespace WebPages
