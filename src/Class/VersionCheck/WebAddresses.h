#pragma once

#include <optional>
#include <string>
#include <vector>

// One shop button of the Touch Bar: its model tag (part of the item identifier), title, icon resource
// and shop page.
struct ShopPage {
    std::string tag;
    std::string title;
    std::string icon;
    std::string address;
};

// The maker's web pages the program opens or reads.
struct WebAddresses {
    std::string host; // no trailing "/"
    std::string productPage;
    // The two groups of shop buttons, each with its own model tag.
    std::string thunderbolt3GroupTag;
    std::vector<ShopPage> thunderbolt3Shops;
    std::string thunderboltGroupTag;
    std::vector<ShopPage> thunderboltShops;

    std::string versionFileAddress() const { return host + "/ts/version.txt"; }

    // The settings of the build; a host override (from the environment) replaces the host only.
    static WebAddresses fromBuildSettings(const std::optional<std::string>& hostOverride);
    // The host as an address without a trailing "/": a full address as given, a bare host or host:port
    // with the scheme of the built-in address.
    static std::string hostAddress(const std::string& given, const std::string& builtIn);
};
