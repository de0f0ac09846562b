/*
 * Tests read_status and serialize_status. Each test builds an engine context with context_for,
 * choosing the release address and the key, then reads the status of a root made in a temporary
 * folder. The cases cover when the launcher counts as configured, which state entry supplies the
 * installed version, finding a running game in any version folder, and the exact JSON text with
 * its key order and escaping.
 */
#include "engine/status.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "platform/detached_process.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// Builds a context for the given root on linux-x86_64. A failed creation is only recorded as a
// test failure and the value is still taken, so every caller relies on creation succeeding.
EngineContext context_for(const fs::path& root, std::optional<std::string> base_url, std::optional<std::string> key) {
    LauncherConfig config{};
    config.release_base_url = std::move(base_url);
    config.public_key = std::move(key);
    auto context = create_engine(root, std::move(config), "linux-x86_64");
    EXPECT_TRUE(context.ok());
    return std::move(context).value();
}

TEST(Status, ConfiguredNeedsBothTheReleaseAddressAndTheKey) {
    testing::TempDir dir;
    struct Case {
        std::optional<std::string> base_url;
        std::optional<std::string> key;
        bool configured;
    };
    // configured is true exactly when both optionals hold a value, and the empty address shows
    // that only presence is checked. The library folder is never created, so no version is
    // installed and nothing runs.
    const Case cases[] = {
        {"https://r.invalid/", "00", true},
        {"", "00", true},  // present counts, content is not judged
        {std::nullopt, "00", false},
        {"https://r.invalid/", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto status = read_status(context_for(dir / "library", c.base_url, c.key));
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(status->configured, c.configured);
        EXPECT_FALSE(status->installed.has_value());
        EXPECT_FALSE(status->running);
    }
}

TEST(Status, InstalledIsTheCurrentVersionOnly) {
    testing::TempDir dir;
    // One state entry with a 64-character directory name. It is written first as previous and then
    // as current.
    const std::string entry = "{\"directory\":\"" + std::string(64, 'a') + "\",\"version\":\"2.0.1\",\"sequence\":3}";
    testing::write_file(dir / "state.json", "{\"previous\":" + entry + ",\"highestSequence\":3}");
    auto previous_only = read_status(context_for(dir.path(), "u", "k"));
    ASSERT_TRUE(previous_only.ok());
    // A previous entry alone gives no installed version.
    EXPECT_FALSE(previous_only->installed.has_value());

    testing::write_file(dir / "state.json", "{\"current\":" + entry + ",\"highestSequence\":3}");
    auto current = read_status(context_for(dir.path(), "u", "k"));
    ASSERT_TRUE(current.ok());
    EXPECT_EQ(current->installed, "2.0.1");

    // Unparsable state makes read_status fail rather than return an empty status.
    testing::write_file(dir / "state.json", "not json");
    auto damaged = read_status(context_for(dir.path(), "u", "k"));
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error().message(), "Installation state is damaged. Keep your game files and contact support.");
}

TEST(Status, RunningGameFromAnyVersionFolder) {
    testing::TempDir dir;
    // No state file names this folder, so a running game is found by its place under
    // versions/<dir>/game alone.
    const auto game = dir / "versions" / (std::string(64, 'e') + "-1") / "game";
    fs::create_directories(game);
    // /bin/sleep copied under the game executable's name acts as a game that stays alive for 30
    // seconds.
    fs::copy_file("/bin/sleep", game / "MaravelVorlen");
    auto pid = platform::spawn_detached(game / "MaravelVorlen", {"30"}, game);
    ASSERT_TRUE(pid.ok());
    // Status is read while the process lives. It is killed and reaped before the assertions, so a
    // failing assertion leaves no process behind.
    auto status = read_status(context_for(dir.path(), "u", "k"));
    ::kill(*pid, SIGKILL);
    platform::wait_for_exit(*pid);
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status->running);
}

TEST(Status, JsonKeepsItsKeyOrderAndEscapesTexts) {
    // Fields in order: installed, install path, configured, platform, running. Quotes and the
    // backslash are escaped, the stray \xFF byte becomes EF BF BD, and an absent installed version
    // is written as null.
    Status status{"1.0 \"beta\"", "/home/ada/Games/\xF0\x9F\x8E\xAE\\lib\xFF", false, "linux-x86_64", true};
    EXPECT_EQ(serialize_status(status),
              "{\"installed\":\"1.0 \\\"beta\\\"\",\"installPath\":\"/home/ada/Games/\xF0\x9F\x8E\xAE\\\\lib"
              "\xEF\xBF\xBD\",\"configured\":false,\"platform\":\"linux-x86_64\",\"running\":true}");
    EXPECT_EQ(serialize_status(Status{std::nullopt, "", true, "", false}),
              "{\"installed\":null,\"installPath\":\"\",\"configured\":true,\"platform\":\"\",\"running\":false}");
}

TEST(Status, InstallPathOfABadlyEncodedRootShowsTheReplacementCharacter) {
    // A root whose name has an invalid byte still gives a status, and the byte is replaced in
    // install_path. The root need not exist.
    auto status = read_status(context_for(fs::path("/nonexistent/g\xE9mes"), "u", "k"));
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->install_path, "/nonexistent/g\xEF\xBF\xBDmes");
}

}  // namespace
}  // namespace vorlen
