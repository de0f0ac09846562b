#pragma once

// Installing a verified launcher build on Linux. The running launcher writes
// the new executable to a private folder and starts it in its apply mode
// (`--apply-update TARGET`); that process puts itself in place of TARGET
// with one rename in TARGET's folder, so the launcher is never seen half
// written, and then starts it again.

#include <filesystem>
#include <span>

#include "common/expected.h"

namespace vorlen {

inline constexpr std::string_view kApplyUpdateFlag = "--apply-update";

// Success for an x86-64 ELF executable; otherwise "invalid updater binary
// format".
Expected<void> check_launcher_binary(std::span<const char> bytes);

// Writes `bytes` as an executable named "vorlen-launcher" into a new folder
// under `parent` that only the user can enter (mode 0700). Errors: "failed
// to create temporary directory", or the system's over "failed to write the
// launcher update".
Expected<std::filesystem::path> write_private_launcher(std::span<const char> bytes,
                                                       const std::filesystem::path& parent);

// Copies `new_executable` next to `target`, flushes it and renames it over
// `target`. On failure `target` is unchanged and the copy is removed.
Expected<void> replace_launcher(const std::filesystem::path& new_executable, const std::filesystem::path& target);

// The apply mode: replaces `target` with `source` (the running update
// itself), removes the staged copy and its private folder, waits for the
// launcher that started it (when that one runs `target`) to end, and starts
// the new `target` detached. Exit status for the apply process: 0 when the new
// launcher was started, 1 otherwise (the reason on standard error).
int apply_launcher_update(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vorlen
