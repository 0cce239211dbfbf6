/*
 * Writes a 32-byte attribute, zero except for byte 9, without following a symbolic link.
 */
#include "ExtensionHidden.h"

#include <array>

#include <sys/xattr.h>

bool markExtensionHidden(const std::filesystem::path& item) {
    std::array<unsigned char, 32> finderInfo{};
    finderInfo[9] = 0x10;
    return lsetxattr(item.c_str(), "user.com.apple.FinderInfo", finderInfo.data(), finderInfo.size(), 0) == 0;
}
