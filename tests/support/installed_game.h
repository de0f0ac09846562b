#pragma once

// An installed copy of the demo game made without the install job: a signed
// release is built from a folder and laid out in a game root the way an
// install leaves it (versions/<dir>/game/..., versions/<dir>/manifest.json,
// state.json naming it current).

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/release_records.h"
#include "launcher/launcher_config.h"
#include "make-release/signing_key.h"

namespace vorlen::testing {

inline constexpr const char* kDemoPlatform = "linux-x86_64";
inline constexpr const char* kDemoExecutable = "MaravelVorlen";

// The demo game as built next to the tests.
std::filesystem::path demo_game_program();

// A configuration for game "maravelvorlen" on channel "stable" that trusts
// `key` and starts kDemoExecutable with `args` on kDemoPlatform.
LauncherConfig demo_config(const release_builder::SigningKey& key, std::vector<std::string> args = {});

// Folder of release input: the demo game as kDemoExecutable plus a small
// data file "data/level1.bin".
void make_demo_game_files(const std::filesystem::path& folder);

struct InstalledVersion {
    std::string directory;           // the version folder's name
    std::filesystem::path game_dir;  // root/versions/<dir>/game
    Manifest manifest;
};

// Builds a signed release of `input` (in `work`) and installs it by hand as
// the current version of `root`. Test failures are raised as exceptions.
InstalledVersion install_by_hand(const std::filesystem::path& root, const std::filesystem::path& input,
                                 const std::filesystem::path& work, const release_builder::SigningKey& key);

// The record the demo game writes into `folder` (next to itself) once it has
// started; null, with a test failure, when none comes within a hang guard.
nlohmann::json wait_for_launch_record(const std::filesystem::path& folder);

}  // namespace vorlen::testing
