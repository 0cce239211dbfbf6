#include "WebAddresses.h"

#include "BuildSettings.h"

#include <iterator>

WebAddresses WebAddresses::fromBuildSettings(const std::optional<std::string>& hostOverride) {
    WebAddresses addresses;
    addresses.host = hostOverride.value_or(BuildSettings::webHost);
    while (addresses.host.ends_with('/'))
        addresses.host.pop_back();
    addresses.productPage = BuildSettings::productPage;
    addresses.thunderbolt3GroupTag = BuildSettings::thunderbolt3GroupTag;
    addresses.thunderboltGroupTag = BuildSettings::thunderboltGroupTag;
    for (int i = 0; i < static_cast<int>(std::size(BuildSettings::shopButtons)); ++i) {
        const auto& button = BuildSettings::shopButtons[i];
        auto& group = i < BuildSettings::thunderbolt3ShopCount ? addresses.thunderbolt3Shops
                                                               : addresses.thunderboltShops;
        group.push_back({button.tag, button.title, button.icon, button.address});
    }
    return addresses;
}
