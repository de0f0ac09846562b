#pragma once

// The invoke key: a per-process secret that the page's injected script sends
// with every request. Requests without it are dropped unanswered, so a page
// the web view was tricked into loading cannot reach the launcher's commands.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace vorlen {

// The Z85 text (ZeroMQ RFC 32) of 16 bytes: four big-endian 32-bit words,
// each as five base-85 digits, most significant first; 20 characters.
std::string z85_encode_key(const std::array<std::uint8_t, 16>& bytes);

// A fresh key from getrandom. Blocks only until the kernel's pool is seeded;
// fails only on a kernel without getrandom.
Expected<std::string> make_invoke_key();

// Compares a received key with ours without leaking, through timing, how
// many leading characters matched. Lengths are not secret.
bool invoke_key_matches(std::string_view expected, std::string_view received);

}  // namespace vorlen
