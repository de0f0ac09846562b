#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/install_state.h"
#include "served_for_window.h"
#include "support/installed_game.h"
#include "support/random_bytes.h"
#include "window_session.h"

namespace vorlen::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kPickerTitle = "Choose a parent folder for the game";
constexpr const char* kPlayButton = "document.querySelector('button.play-button')";
constexpr const char* kSettingsButton = "document.querySelector('button.settings-button')";
constexpr const char* kChangeButton = "document.querySelector('.setting-block-header button')";

// The version folder install_served_release lays out.
const std::string kVersionDirectory = std::string(64, 'c') + "-4";

// The served release laid out in `root` as an install leaves it, so the
// page's release checks find nothing newer.
void install_served_release(const fs::path& root, const ServedForWindow& served) {
    const std::string& directory = kVersionDirectory;
    const fs::path version = root / "versions" / directory;
    for (const auto& [path, content] : served.files()) {
        fs::create_directories((version / "game" / path).parent_path());
        write_file(version / "game" / path, content);
    }
    fs::permissions(version / "game" / "MaravelVorlen", fs::perms::owner_all);
    write_file(version / "manifest.json", read_file(served.built().latest));
    fs::create_directories(root / "downloads");
    fs::create_directories(root / "staging");
    InstallState state;
    state.current = Installed{directory, "1.4.0", 4};
    state.highest_sequence = 4;
    ASSERT_TRUE(save_state(root, state).ok());
}

// The game-folder preference naming `root`.
std::string location_json(const fs::path& root) {
    json location = json::object();
    location["path"] = root.string();
    return location.dump();
}

// What the launch zone shows: the main button's label and whether it can be
// pressed, the status line, and the banner's text.
json launch_zone(Automation& page) {
    return page.eval("const b = " + std::string(kPlayButton) + R"(;
        return {
          main: b?.getAttribute('aria-label') ?? null,
          enabled: !!b && !b.disabled,
          status: document.querySelector('.launch-status')?.textContent ?? null,
          banner: document.querySelector('.feedback .feedback-text')?.textContent ?? null,
        };)");
}

// A real pointer click in the middle of the control, once it can be pressed.
void click(WindowSession& session, Automation& page, const std::string& element) {
    ASSERT_TRUE(eventually([&] { return page.eval("const e = " + element + "; return !!e && !e.disabled;") == true; }))
        << "never enabled: " << element << "; the page shows: " << page.eval("return document.body.innerText;").dump();
    const auto box = page.eval("const r = (" + element + R"().getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };)");
    const std::string xid = std::to_string(page.window_state()["xid"].get<unsigned long>());
    session.xdotool(
        {"mousemove", "--window", xid, std::to_string(box["x"].get<int>()), std::to_string(box["y"].get<int>())});
    session.xdotool({"click", "1"});
}

// What the launch zone shows while the game folder cannot be reached.
const json kGoneFolderZone{{"main", "Install game"},
                           {"enabled", false},
                           {"status", "Not installed"},
                           {"banner", "The game folder is unavailable. Reconnect its drive and try again."}};

// With the settings open: Change folder, `folder` typed into the real
// picker, and the launch zone once it offers Play again, in `zone`.
void change_folder_until_play(WindowSession& session, Automation& page, const fs::path& folder, json& zone) {
    ASSERT_NO_FATAL_FAILURE(click(session, page, kChangeButton));
    const std::string picker = session.wait_for_picker(kPickerTitle);
    ASSERT_FALSE(picker.empty()) << "the folder picker never opened";
    ASSERT_TRUE(session.choose_in_picker(picker, folder.string())) << "the typed path was not taken";
    ASSERT_TRUE(eventually(
        [&] {
            zone = launch_zone(page);
            return zone["main"] == "Play now" && zone["enabled"] == true;
        },
        120s))
        << zone.dump() << "; the page stored: " << page.eval("return Object.entries(localStorage);").dump();
}

// The game folder was moved while the launcher was closed. The launcher
// starts with the folder unavailable, and the player points it, from the
// settings and through the real folder picker, at where the game went.
TEST(GoneGameFolderOnReleaseServer, ChangingToWhereTheGameWentEndsAtPlayNow) {
    ServedForWindow served;
    WindowSession session;
    const fs::path data = session.folders() / "data" / "games.maravelvorlen.launcher";
    const fs::path was = session.folders() / "home" / "games" / "maravelvorlen";
    const fs::path moved_to = session.folders() / "home" / "moved";
    ASSERT_NO_FATAL_FAILURE(install_served_release(was, served));
    fs::create_directories(data);
    write_file(data / "library-location.json", location_json(was));
    fs::create_directories(moved_to);
    fs::rename(was, moved_to / "maravelvorlen");

    auto launcher =
        session.start("vorlen-launcher-window-test", {}, true, "launcher", WindowSession::whole_allocation_stacks());
    auto page = session.connect(launcher);
    json zone;
    ASSERT_TRUE(eventually([&] {
        zone = launch_zone(*page);
        return zone["banner"].is_string();
    })) << zone.dump();
    EXPECT_EQ(zone, kGoneFolderZone);
    session.capture_screen("gone-game-folder-at-start");

    ASSERT_NO_FATAL_FAILURE(click(session, *page, kSettingsButton));
    // The settings name the folder that cannot be reached.
    EXPECT_EQ(page->eval("return document.querySelector('.setting-block code')?.textContent ?? null;"),
              "Folder unavailable: " + was.string());
    session.capture_screen("gone-game-folder-settings");
    ASSERT_NO_FATAL_FAILURE(change_folder_until_play(session, *page, moved_to, zone));
    EXPECT_EQ(zone["status"], "Ready to play");
    // Nothing was copied and no old folder was kept: the game was taken
    // over where it went.
    EXPECT_EQ(zone["banner"], "Game folder changed. The launcher now uses the game it found there.");
    session.capture_screen("gone-game-folder-changed");
    EXPECT_EQ(read_file(data / "library-location.json"), location_json(moved_to / "maravelvorlen"));
    EXPECT_FALSE(fs::exists(was)) << "the gone folder is never made again";
}

// The game runs from its folder while the launcher is open; the player moves
// the folder away and the game ends. Nothing the launcher knew of that folder
// holds any more: it shows the folder as gone, not the game running, and the
// player can point it at where the game went.
TEST(GoneGameFolderOnReleaseServer, AFolderMovedWhileTheGameRunsIsShownGoneAndCanBeChanged) {
    ServedForWindow served({{"MaravelVorlen", read_file(demo_game_program())}, {"data.pak", random_bytes(200'000, 2)}});
    WindowSession session;
    const fs::path data = session.folders() / "data" / "games.maravelvorlen.launcher";
    const fs::path was = session.folders() / "home" / "games" / "maravelvorlen";
    const fs::path moved_to = session.folders() / "home" / "moved";
    ASSERT_NO_FATAL_FAILURE(install_served_release(was, served));
    fs::create_directories(data);
    write_file(data / "library-location.json", location_json(was));
    fs::create_directories(moved_to);

    // Started here rather than by Play, which closes the launcher: the test
    // then ends the game when it chooses. It stays until it is stopped.
    const fs::path game_dir = was / "versions" / kVersionDirectory / "game";
    ChildProcess game(ChildOptions{{(game_dir / "MaravelVorlen").string(), "--demo-wait-seconds=600"}, {}, {}, -1});
    ASSERT_FALSE(wait_for_launch_record(game_dir).is_null());

    auto launcher =
        session.start("vorlen-launcher-window-test", {}, true, "launcher", WindowSession::whole_allocation_stacks());
    auto page = session.connect(launcher);
    json zone;
    ASSERT_TRUE(eventually([&] {
        zone = launch_zone(*page);
        return zone["main"] == "Game is running";
    })) << zone.dump();
    EXPECT_EQ(zone["enabled"], false);
    session.capture_screen("game-folder-moved-while-running-before");

    fs::rename(was, moved_to / "maravelvorlen");
    // The poll that finds the folder gone shows it so, banner and all.
    ASSERT_TRUE(eventually([&] {
        zone = launch_zone(*page);
        return zone["banner"].is_string();
    })) << zone.dump();
    EXPECT_EQ(zone, kGoneFolderZone);
    session.capture_screen("game-folder-moved-while-running-moved");

    game.stop();
    ASSERT_FALSE(game.running());
    ASSERT_TRUE(eventually([&] {
        zone = launch_zone(*page);
        return zone == kGoneFolderZone;
    })) << zone.dump();

    ASSERT_NO_FATAL_FAILURE(click(session, *page, kSettingsButton));
    ASSERT_NO_FATAL_FAILURE(change_folder_until_play(session, *page, moved_to, zone));
    EXPECT_EQ(zone["status"], "Ready to play");
    session.capture_screen("game-folder-moved-while-running-changed");
    EXPECT_EQ(read_file(data / "library-location.json"), location_json(moved_to / "maravelvorlen"));
}

// The picker opens in the game folder's parent, and a player may press Open
// at once: the game already lives there, so nothing is copied, the
// preference stays as it was, and the notice says so.
TEST(CurrentGameFolderOnReleaseServer, PickingItsParentChangesNothingAndSaysSo) {
    ServedForWindow served;
    WindowSession session;
    const fs::path data = session.folders() / "data" / "games.maravelvorlen.launcher";
    const fs::path parent = session.folders() / "home" / "games";
    ASSERT_NO_FATAL_FAILURE(install_served_release(parent / "maravelvorlen", served));
    fs::create_directories(data);
    write_file(data / "library-location.json", location_json(parent / "maravelvorlen"));

    auto launcher =
        session.start("vorlen-launcher-window-test", {}, true, "launcher", WindowSession::whole_allocation_stacks());
    auto page = session.connect(launcher);
    json zone;
    ASSERT_TRUE(eventually([&] {
        zone = launch_zone(*page);
        return zone["main"] == "Play now" && zone["enabled"] == true;
    })) << zone.dump();

    ASSERT_NO_FATAL_FAILURE(click(session, *page, kSettingsButton));
    ASSERT_NO_FATAL_FAILURE(click(session, *page, kChangeButton));
    const std::string picker = session.wait_for_picker(kPickerTitle);
    ASSERT_FALSE(picker.empty()) << "the folder picker never opened";
    // Open at once: the picker answers the folder it shows.
    session.xdotool({"windowactivate", "--sync", picker});
    session.xdotool({"key", "alt+o"});

    ASSERT_TRUE(eventually([&] {
        zone = launch_zone(*page);
        return zone["banner"].is_string() && zone["enabled"] == true;
    })) << zone.dump();
    EXPECT_EQ(zone, (json{{"main", "Play now"},
                          {"enabled", true},
                          {"status", "Ready to play"},
                          {"banner", "The game is already in this folder. Nothing was changed."}}));
    session.capture_screen("current-game-folder-picked-again");
    EXPECT_EQ(read_file(data / "library-location.json"), location_json(parent / "maravelvorlen"));
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(parent)) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"maravelvorlen"}) << "nothing was copied beside the game";
}

}  // namespace
}  // namespace vorlen::testing
