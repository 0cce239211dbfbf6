#pragma once

#include <string>
#include <string_view>

// The C4 id of a byte string: its SHA-512 as one number written in base 58, left-padded with '1' (the
// digit zero) to 88 digits, after "c4". The chain of a hash manifest names each generation by it.
namespace C4Id {
std::string of(std::string_view bytes);
} // namespace C4Id
