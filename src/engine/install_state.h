#pragma once

// The install state: which version is installed in a game root and the
// highest release sequence ever accepted there, kept in the root's
// `state.json`. `previous` is honoured where a file holds one, but nothing
// in this launcher ever writes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "engine/root_folder.h"

namespace vorlen {

inline constexpr std::string_view kStateInvalid = "Installation state is invalid.";
inline constexpr std::string_view kStateDamaged =
    "Installation state is damaged. Keep your game files and contact support.";
inline constexpr std::string_view kInvalidDirectoryInState = "Invalid installation directory in saved state.";

// Bound on `state.json` before it is parsed.
inline constexpr std::uint64_t kMaxStateFileBytes = 65535;

struct Installed {
    std::string directory;  // the version folder under root/versions
    std::string version;    // the release's display version
    std::uint64_t sequence = 0;

    bool operator==(const Installed&) const = default;
};

struct InstallState {
    std::optional<Installed> current;
    std::optional<Installed> previous;
    std::uint64_t highest_sequence = 0;

    bool operator==(const InstallState&) const = default;
};

// The state of `root`. A `state.json` that is missing, or whose metadata
// cannot be read, is the empty state (nothing installed, no history). A file
// that is too large, damaged or names an impossible version folder is an
// error; the file is never repaired here.
Expected<InstallState> load_state(const std::filesystem::path& root);
// The state of the root a job holds, read beneath its descriptor: the
// `state.json` of the folder the job works in, wherever the root's path
// leads by now. A link in its place is refused, never followed.
Expected<InstallState> load_state(const RootFolder& root);

// The state held by the bytes of a `state.json`, checked as load_state
// checks them (bound, JSON, version folder names).
Expected<InstallState> read_install_state(std::string_view bytes);

// Writes the state to root/state.json through the crash-safe save, from
// the root's descriptor.
Expected<void> save_state(const RootFolder& root, const InstallState& state);
// The same for a root not yet held open: it is opened for this one save.
Expected<void> save_state(const std::filesystem::path& root, const InstallState& state);

// Compact JSON: "current" always (null when none), "previous" only when
// there is one, then "highestSequence"; no white space, no final newline.
std::string serialize_install_state(const InstallState& state);
// One Installed object with "directory", "version", "sequence" in that order.
std::string serialize_installed(const Installed& installed);

}  // namespace vorlen
