#pragma once

// A minisign key pair made at test time with Debian's minisign tool (no key
// is committed), and signatures made with it, in the Base64 form the
// launcher's update feed and configuration carry.

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vorlen::testing {

class MinisignKey {
public:
    // Throws std::runtime_error when the tool fails (a set-up failure).
    MinisignKey();

    // Base64 of the two-line public-key file.
    [[nodiscard]] const std::string& public_key_base64() const { return public_key_base64_; }
    // Base64 of the four-line signature file for `bytes`; prehashed unless
    // `legacy`.
    [[nodiscard]] std::string sign(const std::string& bytes, bool legacy = false,
                                   const std::string& trusted_comment = "made by the test") const;

private:
    TempDir dir_;
    std::string public_key_base64_;
};

}  // namespace vorlen::testing
