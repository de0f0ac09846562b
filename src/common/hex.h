#pragma once

// Hexadecimal text for keys, signatures and digests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace vorlen {

// Two lowercase digits per byte.
std::string encode_hex(const std::uint8_t* bytes, std::size_t size);
std::string encode_hex(const std::vector<std::uint8_t>& bytes);

// Accepts digits 0-9, a-f and A-F. Errors: "Odd number of digits" (checked
// before any character) and "Invalid character 'c' at position I" for the
// first byte that is not a digit.
Expected<std::vector<std::uint8_t>> decode_hex(std::string_view text);

// True when `text` is exactly 64 lowercase hexadecimal digits, the only form
// in which a release names a SHA-256 digest.
bool is_lower_hex_digest(std::string_view text);

}  // namespace vorlen
