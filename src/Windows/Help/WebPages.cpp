/*
 * Builds the set of web addresses, taking the host from the environment if one is set there, and
 * hands pages to the desktop's browser.
 */
#include "WebPages.h"

#include "System/Diagnostics.h"

#include <QDesktopServices>
#include <QUrl>

WebAddresses WebPages::webAddresses() {
    std::optional<std::string> host;
    if (qEnvironmentVariableIsSet("ULVANE_WEB_HOST"))
        host = qEnvironmentVariable("ULVANE_WEB_HOST").toStdString();
    return WebAddresses::fromBuildSettings(host);
}

bool WebPages::openAddress(const std::string& address) {
    // Strict parsing refuses a malformed address instead of repairing it, so it never reaches the
    // desktop.
    const auto url = QUrl(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || !QDesktopServices::openUrl(url)) {
        Diagnostics::log("Could not open the web page " + address);
        return false;
    }
    return true;
}

bool WebPages::openProductPage(const WebAddresses& addresses) {
    return openAddress(addresses.productPage);
}
