#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct XXH3_state_s;

// A 128-bit XXH3 digest in its canonical byte order (big-endian), the order its hex text is written in.
using Xxh128Digest = std::array<std::uint8_t, 16>;

// The digest as 32 lower-case hex digits.
std::string hexText(const Xxh128Digest& digest);
// The digest a 32-digit hex text (either case) stands for; nothing for any other text.
std::optional<Xxh128Digest> digestFromHexText(std::string_view text);

// XXH3-128 of a byte stream given piece by piece, so that a file is hashed from the chunks already read.
class Xxh128Hasher {
public:
    Xxh128Hasher();
    ~Xxh128Hasher();
    Xxh128Hasher(Xxh128Hasher&&) noexcept;
    Xxh128Hasher& operator=(Xxh128Hasher&&) noexcept;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The digest of everything given so far; more may be given afterwards.
    Xxh128Digest digest() const;
    // Starts over with no input.
    void reset();

    static Xxh128Digest of(std::string_view bytes);

private:
    struct StateDeleter {
        void operator()(XXH3_state_s* state) const;
    };
    std::unique_ptr<XXH3_state_s, StateDeleter> state_;
};
