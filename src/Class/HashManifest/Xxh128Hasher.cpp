/*
 * Wraps the xxHash streaming state and converts digests to and from hex text. The state is
 * allocated and reset on construction, fed by any number of updates, and can be read at any point
 * without being disturbed.
 */
#include "Xxh128Hasher.h"

#include <new>

#include <xxhash.h>

#include "System/TextEncoding.h"

std::string hexText(const Xxh128Digest& digest) {
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text.push_back(TextEncoding::hexDigit(byte >> 4));
        text.push_back(TextEncoding::hexDigit(byte));
    }
    return text;
}

std::optional<Xxh128Digest> digestFromHexText(std::string_view text) {
    Xxh128Digest digest{};
    // The length check also keeps the index 2 * i + 1 below within the text.
    if (text.size() != digest.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = TextEncoding::hexValue(text[2 * i]);
        const int low = TextEncoding::hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit is the high half: "a3" gives 10 << 4 | 3 = 163.
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

// Memory from XXH3_createState must go back through XXH3_freeState; a plain delete would not match
// its allocation.
void Xxh128Hasher::StateDeleter::operator()(XXH3_state_s* state) const {
    XXH3_freeState(state);
}

Xxh128Hasher::Xxh128Hasher() : state_(XXH3_createState()) {
    if (!state_)
        throw std::bad_alloc();
    reset();
}

Xxh128Hasher::~Xxh128Hasher() = default;
// A moved-from hasher holds a null state, so it may only be destroyed or assigned to.
Xxh128Hasher::Xxh128Hasher(Xxh128Hasher&&) noexcept = default;
Xxh128Hasher& Xxh128Hasher::operator=(Xxh128Hasher&&) noexcept = default;

void Xxh128Hasher::reset() {
    XXH3_128bits_reset(state_.get());
}

void Xxh128Hasher::update(const void* data, std::size_t size) {
    // An empty view may carry a null pointer, which is thus kept from the library.
    if (size > 0)
        XXH3_128bits_update(state_.get(), data, size);
}

Xxh128Digest Xxh128Hasher::digest() const {
    XXH128_canonical_t canonical;
    // The canonical form fixes the byte order, so the digest is the same on little-endian and
    // big-endian machines.
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_.get()));
    Xxh128Digest digest;
    static_assert(sizeof canonical.digest == sizeof digest);
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = canonical.digest[i];
    return digest;
}

Xxh128Digest Xxh128Hasher::of(std::string_view bytes) {
    Xxh128Hasher hasher;
    hasher.update(bytes);
    return hasher.digest();
}
