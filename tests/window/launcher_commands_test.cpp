/*
 * Drives the launcher window from its page. One test calls several commands through the settle
 * helper and checks each answer, including a rejected argument and a miscased command name, and
 * checks that reading the status creates no library folder. The other writes a relative
 * game-folder preference and expects the launcher to exit with status 101 and to report the failed
 * setup in its output.
 */
#include <chrono>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "page_calls.h"
#include "window_session.h"

namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;

TEST(LauncherCommands, ThePageReachesTheCommandsThroughTheWindow) {
    WindowSession session;
    auto launcher = session.start("vorlen-launcher");
    auto page = session.connect(launcher);

    // settle turns each call into an {ok, value} or {ok, error} object, so failures come back as
    // data instead of throwing inside the script.
    auto outcome = page->eval(std::string(kSettle) + R"(
        return { status: await settle('get_status'), pause: await settle('pause_download'),
                 languages: await settle('get_system_languages'),
                 badLink: await settle('open_game_link', { key: 'Shop' }),
                 unknown: await settle('get_Status') };)");
    const auto library = session.folders() / "data" / "games.maravelvorlen.launcher" / "library";
    ASSERT_EQ(outcome["status"]["ok"], true) << outcome.dump();
    const auto& status = outcome["status"]["value"];
    EXPECT_EQ(status["installed"], nullptr);
    EXPECT_EQ(status["installPath"], library.string());
    EXPECT_EQ(status["platform"], "linux-x86_64");
    EXPECT_EQ(status["running"], false);
    EXPECT_EQ(outcome["pause"], (nlohmann::json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(outcome["languages"]["ok"], true);
    EXPECT_TRUE(outcome["languages"]["value"].is_array());
    EXPECT_EQ(outcome["badLink"]["ok"], false);
    EXPECT_THAT(outcome["badLink"]["error"].get<std::string>(), ::testing::HasSubstr("unknown variant `Shop`"));
    // The command name is matched case-sensitively: get_Status differs from get_status only in one
    // capital letter.
    EXPECT_EQ(outcome["unknown"]["error"], "Command get_Status not found");
    // Reading the status creates nothing.
    EXPECT_FALSE(std::filesystem::exists(library));
}

TEST(LauncherCommands, AnUnusableGameFolderPreferenceStopsStartUp) {
    WindowSession session;
    const auto data = session.folders() / "data" / "games.maravelvorlen.launcher";
    std::filesystem::create_directories(data);
    write_file(data / "library-location.json", R"({"path":"relative/games"})");
    auto launcher = session.start("vorlen-launcher");
    // A hang ends the wait after 300 s with nullopt, which fails the comparison instead of
    // blocking the test.
    EXPECT_EQ(launcher.process->wait(300s), 101);
    EXPECT_THAT(read_file(launcher.output),
                ::testing::HasSubstr("Failed to setup app: Invalid game folder preference."));
}

}  // namespace
}  // namespace vorlen::testing
