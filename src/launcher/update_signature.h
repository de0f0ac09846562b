#pragma once

// Signatures of launcher updates, in the minisign format: a key file of two
// lines and a signature file of four, each handed to us as Base64 of the
// file's text. Both the legacy form (Ed25519 over the bytes) and the
// prehashed one (over their BLAKE2b-512 digest) are accepted, and the
// signature over the trusted comment must hold as well, so that the comment
// cannot be swapped.

#include <span>
#include <string_view>

#include "common/expected.h"

namespace vorlen {

// Checks `bytes` against `signature_base64` with `public_key_base64`.
// Errors: "Invalid encoding in minisign data" (either text malformed), "The
// signature was created with a different key than the one provided", "The
// signature verification failed".
Expected<void> verify_update_signature(std::span<const char> bytes, std::string_view signature_base64,
                                       std::string_view public_key_base64);

}  // namespace vorlen
