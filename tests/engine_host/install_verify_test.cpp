/*
 * Runs the engine-host program as a child process against a locally served release and checks its
 * command-line contract. `install` prints a JSON answer on standard output and JSON progress lines
 * on standard error. `verify` then confirms the install, while a changed game file, or a root with
 * nothing installed, makes `verify` exit 1 with a player-facing text. Each run passes its
 * configuration, root and CA file explicitly, so one run shares only the files on disk with the
 * next.
 */
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/served_release.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// Every run launches this binary by absolute path.
const std::string kHost = std::string(VORLEN_BINARY_DIR) + "/engine-host";

// Splits on line feeds: a trailing line feed adds no empty last element and an empty text gives no
// lines, while an empty middle line is kept; "a\n\nb" gives {"a", "", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST(EngineHostInstall, InstallsPrintsProgressAndVerifies) {
    // Two files of different sizes; the final progress line must report the manifest's total over
    // all of them.
    testing::ServedRelease release({{"data/a.bin", std::string(70'000, 'a')}, {"b.txt", "bee"}});
    const auto config = release.write_config_document();
    // Every command gets the same configuration, root and CA file, so `verify` reads the state
    // that `install` wrote.
    auto host = [&](const std::string& command) {
        return testing::run_program({kHost, "--config", config.string(), "--root", release.root().string(), "--ca-file",
                                     release.server().ca_file().string(), command});
    };

    auto installed = host("install");
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(nlohmann::json::parse(installed.out).at("installed"), "1.0.1");
    // Progress is one JSON object per line on standard error; only the first two phases and the
    // last are fixed, so any number of lines may sit between them.
    const auto progress = lines(installed.err);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(progress.front()).at("phase"), "checking");
    EXPECT_EQ(nlohmann::json::parse(progress[1]).at("phase"), "installing");
    const auto done = nlohmann::json::parse(progress.back());
    EXPECT_EQ(done.at("phase"), "complete");
    EXPECT_EQ(done.at("completed"), release.built().manifest.total_bytes);

    auto verified = host("verify");
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    const auto answer = nlohmann::json::parse(verified.out);
    EXPECT_EQ(answer.at("version"), "1.0.1");

    // The verify answer names the version's folder under `versions`, which is how the test finds
    // the installed copy of b.txt to change.
    const auto game = release.root() / "versions" / answer.at("directory").get<std::string>() / "game";
    // Same length as "bee" but different content, so a size check alone cannot notice the change.
    testing::write_file(game / "b.txt", "bed");
    auto damaged = host("verify");
    // A failed verify prints nothing on standard output; the player-facing text is the last line
    // of standard error.
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_EQ(damaged.out, "");
    EXPECT_EQ(damaged.last_error_line(), "A game file is missing or damaged: b.txt. Use Repair files.");
}

TEST(EngineHostInstall, VerifyWithNothingInstalledFails) {
    testing::TempDir dir;
    testing::write_file(dir / "launcher.json", R"({"id":"maravelvorlen","channel":"stable","publicKey":")" +
                                                   std::string(64, '0') + R"(","platforms":{}})");
    // Nothing was ever installed under `root`, and this run passes no CA file.
    auto result = testing::run_program(
        {kHost, "--config", (dir / "launcher.json").string(), "--root", (dir / "root").string(), "verify"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.last_error_line(), "Install the game first.");
}

}  // namespace
}  // namespace vorlen
