#pragma once

// The one rule that decides whether a path named by a signed release may be
// turned into a place under the game folder. It is the same on every
// platform, so a release that installs on one installs on all.

#include <string>
#include <string_view>

#include "common/expected.h"

namespace vorlen {

// Longest release path, in bytes of its UTF-8 form.
inline constexpr std::size_t kMaxReleasePathBytes = 220;

// Accepts a relative "/"-separated path of 1 to 220 bytes, already in Unicode
// Normalization Form C, whose components are neither empty nor "." or "..",
// do not end in a dot or space, hold no control character nor any of
// \ : < > " | ? * and have no Windows device name (con, prn, aux, nul, com0-9,
// lpt0-9) as their stem. Errors: "Invalid game file path.",
// "Unsafe game file path: P", "Unsafe game file name: P",
// "Reserved game file name: P", P being the whole path.
Expected<void> validate_release_path(std::string_view path);

// The full default Unicode lower-case mapping of `path` (multi-character
// mappings and the final-sigma rule included; not case folding). Input that
// is not valid UTF-8 keeps its invalid bytes as U+FFFD.
std::string lower_case_path(std::string_view path);

}  // namespace vorlen
