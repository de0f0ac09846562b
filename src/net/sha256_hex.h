#pragma once

#include <string>
#include <string_view>

namespace vorlen {

// The SHA-256 of `bytes` as 64 lowercase hexadecimal characters, the form
// releases write their checksums in (compared as text).
std::string sha256_hex(std::string_view bytes);

}  // namespace vorlen
