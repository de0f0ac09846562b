/*
 * Helpers that make demo game input, a launcher configuration for it, and a by-hand installation.
 * install_by_hand builds a signed release, copies the input into a version folder, writes the
 * signed manifest beside it and saves a state naming it current. wait_for_launch_record then polls
 * for the file the started game writes.
 */
#include "support/installed_game.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "engine/install_state.h"
#include "make-release/release_builder.h"
#include "support/temp_dir.h"

namespace vorlen::testing {

namespace fs = std::filesystem;

// The build folder comes from the VORLEN_BINARY_DIR macro.
fs::path demo_game_program() { return fs::path(VORLEN_BINARY_DIR) / "demo-game"; }

LauncherConfig demo_config(const release_builder::SigningKey& key, std::vector<std::string> args) {
    LauncherConfig config;
    config.id = "maravelvorlen";
    config.channel = "stable";
    config.public_key = key.public_key_hex();
    config.platforms[kDemoPlatform] = Launch{kDemoExecutable, std::move(args)};
    // A second platform entry, so the configuration names more than the one under test.
    config.platforms["windows-x86_64"] = Launch{"Maravel Vorlen.exe", {}};
    return config;
}

void make_demo_game_files(const fs::path& folder) {
    fs::create_directories(folder / "data");
    fs::copy_file(demo_game_program(), folder / kDemoExecutable, fs::copy_options::overwrite_existing);
    // Sets mode 0755 explicitly, so the copy is executable whatever mode it got.
    fs::permissions(folder / kDemoExecutable, fs::perms(0755));
    write_file(folder / "data" / "level1.bin", std::string(5000, 'v'));
}

InstalledVersion install_by_hand(const fs::path& root, const fs::path& input, const fs::path& work,
                                 const release_builder::SigningKey& key) {
    release_builder::BuildOptions options;
    options.input = input;
    options.out = work;
    options.identity = {"maravelvorlen", "stable", kDemoPlatform, "1.0.0", 1, ""};
    auto built = release_builder::build_release(options, key);
    if (!built.ok()) throw std::runtime_error("release build failed: " + built.error().text());

    InstalledVersion installed;
    // The folder name is fixed: 64 'a' characters then "-1". Every call uses the same version
    // folder.
    installed.directory = std::string(64, 'a') + "-1";
    installed.manifest = built.value().manifest;
    const fs::path version = root / "versions" / installed.directory;
    installed.game_dir = version / "game";
    fs::create_directories(installed.game_dir);
    fs::create_directories(root / "downloads");
    fs::create_directories(root / "staging");
    fs::copy(input, installed.game_dir, fs::copy_options::recursive);
    // The version's manifest.json gets the raw bytes of the built release's latest file, not a
    // re-serialised manifest.
    write_file(version / "manifest.json", read_file(built.value().latest));

    InstallState state;
    // Version "1.0.0" and sequence 1 match the identity the release was built with.
    state.current = Installed{installed.directory, "1.0.0", 1};
    state.highest_sequence = 1;
    auto saved = save_state(root, state);
    if (!saved.ok()) throw std::runtime_error("state save failed: " + saved.error().text());
    return installed;
}

nlohmann::json wait_for_launch_record(const std::filesystem::path& folder) {
    // Polls every 50 ms for up to 120 seconds, treating an empty read as not yet written.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
        const std::string text = read_file(folder / "launch-record.json");
        if (!text.empty()) return nlohmann::json::parse(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the demo game wrote no record in " << folder;
    return nullptr;
}

}  // namespace vorlen::testing
