/*
 * Turns a byte string into an id of fixed length, 90 characters, by writing its SHA-512 in base
 * 58.
 */
#include "C4Id.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <nettle/sha2.h>

namespace {
constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// 88 is the fewest digits that hold every 512-bit number: 58^87 is below 2^512, 58^88 above it.
constexpr std::size_t kDigits = 88;
} // namespace

namespace C4Id {
std::string of(std::string_view bytes) {
    sha512_ctx context;
    sha512_init(&context);
    sha512_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::array<std::uint8_t, SHA512_DIGEST_SIZE> number;
    sha512_digest(&context, number.size(), number.data());

    // Long division of the big-endian number by 58, one digit per pass, least significant digit first.
    std::string digits;
    for (std::size_t i = 0; i < kDigits; ++i) {
        unsigned remainder = 0;
        for (auto& byte : number) {
            // remainder is at most 57, so value is at most 57 * 256 + 255 = 14847 and the
            // quotient, 255, still fits the byte.
            const unsigned value = remainder << 8 | byte;
            byte = static_cast<std::uint8_t>(value / 58);
            remainder = value % 58;
        }
        digits.push_back(kAlphabet[remainder]);
    }
    std::reverse(digits.begin(), digits.end());
    return "c4" + digits;
}
} // namespace C4Id
