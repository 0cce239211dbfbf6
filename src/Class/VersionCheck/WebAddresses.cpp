/*
 * Builds the set of web addresses from the build settings, normalising the host so that paths can
 * be appended directly.
 */
#include "WebAddresses.h"

#include "BuildSettings.h"

#include <iterator>

std::string WebAddresses::hostAddress(const std::string& given, const std::string& builtIn) {
    std::string host = given;
    if (host.find("://") == std::string::npos) {
        const auto schemeEnd = builtIn.find("://");
        host = (schemeEnd == std::string::npos ? std::string("http") : builtIn.substr(0, schemeEnd)) + "://" +
               host;
    }
    while (host.ends_with('/'))
        host.pop_back();
    return host;
}

WebAddresses WebAddresses::fromBuildSettings(const std::optional<std::string>& hostOverride) {
    WebAddresses addresses;
    addresses.host = hostAddress(hostOverride.value_or(BuildSettings::webHost), BuildSettings::webHost);
    addresses.productPage = BuildSettings::productPage;
    addresses.thunderbolt3GroupTag = BuildSettings::thunderbolt3GroupTag;
    addresses.thunderboltGroupTag = BuildSettings::thunderboltGroupTag;
    for (int i = 0; i < static_cast<int>(std::size(BuildSettings::shopButtons)); ++i) {
        const auto& button = BuildSettings::shopButtons[i];
        // Groups are told apart by position alone: the first thunderbolt3ShopCount buttons form
        // one group and the rest the other, so the table's order and that count must change
        // together.
        auto& group = i < BuildSettings::thunderbolt3ShopCount ? addresses.thunderbolt3Shops
                                                               : addresses.thunderboltShops;
        group.push_back({button.tag, button.title, button.icon, button.address});
    }
    return addresses;
}
