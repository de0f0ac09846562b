#pragma once

// Standard Base64 (the RFC 4648 alphabet with "=" padding), decoded strictly:
// release payloads are signed byte for byte, so only the one canonical text
// of any byte string is accepted.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace vorlen {

// The canonical padded text of `bytes`.
std::string encode_base64(const std::uint8_t* bytes, std::size_t size);
std::string encode_base64(std::string_view bytes);

// Decodes `text`, refusing white space, missing or surplus padding, "="
// anywhere but the final padding and non-zero unused bits in the last
// character. The first fault in text order is reported, except that a lone
// last character that is neither "=" nor a Base64 digit is named first (it is
// usually a stray line feed). Errors: "Invalid symbol B, offset I.",
// "Invalid input length: N", "Invalid last symbol B, offset I.",
// "Invalid padding".
Expected<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace vorlen
