// The walk of a new player that once brought the window down: repair the
// game, change its folder in the settings, dismiss the notice, change it
// again; every 20 changes, start the game (which closes the launcher) and
// open the launcher again. Some changes leave the folder picker open longer
// than WebKit keeps the page's idle script context, as a player choosing a
// folder does, so a command answers after that context has been let go.
//
// Changes: 4 by default; VORLEN_FOLDER_CHANGES asks for more
// (scripts/soak-window folders N runs it for hundreds).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "demo_host.h"
#include "window_session.h"

namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kPickerTitle = "Choose a parent folder for the game";
constexpr const char* kFolderChanged = "Game folder changed. The original folder was kept.";
// Longer than WebKit keeps an idle script context.
constexpr auto kLongDwell = 11s;

int change_count() {
    const char* asked = std::getenv("VORLEN_FOLDER_CHANGES");
    return asked && std::atoi(asked) > 0 ? std::atoi(asked) : 4;
}

// Script expressions for the controls of the walk.
constexpr const char* kPlayButton = "document.querySelector('button.play-button')";
constexpr const char* kSettingsButton = "document.querySelector('button.settings-button')";
constexpr const char* kChangeButton = "document.querySelector('.setting-block-header button')";
constexpr const char* kRepairButton = "document.querySelector('button.repair-button')";
constexpr const char* kDismissButton = "document.querySelector('.feedback[role=status] .icon-button')";
constexpr const char* kNotice = "document.querySelector('.feedback[role=status] .feedback-text')?.textContent ?? null";

class FolderChangeWalk : public ::testing::Test {
protected:
    void open_launcher() {
        // It ends on its own at each Play, after the picker has run.
        launcher_ = session_.start(kLauncher, {}, true, "launcher-" + std::to_string(++starts_),
                                   WindowSession::whole_allocation_stacks());
        page_ = session_.connect(launcher_);
        page_->eval(R"(
            window.walkProgress = [];
            await window.vorlenShell.listen('install-progress', (e) => window.walkProgress.push(e.payload.phase));
            return null;)");
    }

    // Whether the control `element` exists and can be pressed.
    bool enabled(const std::string& element) {
        return page_->eval("const e = " + element + "; return !!e && !e.disabled;") == true;
    }

    // A real pointer click in the middle of the control, once it is enabled.
    void click(const std::string& element) {
        ASSERT_TRUE(eventually([&] { return enabled(element); }, 180s))
            << "never enabled: " << element
            << "; the page shows: " << page_->eval("return document.body.innerText;").dump()
            << "; screen: " << session_.capture_screen("folder-change-walk-stuck");
        const auto box = page_->eval("const r = (" + element + R"().getBoundingClientRect();
            return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };)");
        const std::string xid = std::to_string(page_->window_state()["xid"].get<unsigned long>());
        session_.xdotool(
            {"mousemove", "--window", xid, std::to_string(box["x"].get<int>()), std::to_string(box["y"].get<int>())});
        session_.xdotool({"click", "1"});
    }

    bool main_button_is(const std::string& label) {
        return eventually(
            [&] {
                return page_->eval("const e = " + std::string(kPlayButton) +
                                   "; return !!e && !e.disabled && e.getAttribute('aria-label') === " +
                                   json(label).dump() + ";") == true;
            },
            300s);
    }

    void repair() {
        page_->eval("window.walkProgress = []; return null;");
        click(kRepairButton);
        ASSERT_TRUE(
            eventually([&] { return page_->eval("return window.walkProgress.includes('complete');") == true; }, 300s))
            << page_->eval("return window.walkProgress;").dump();
    }

    // Picks `parent` in the folder picker that the settings' change button
    // opens (the settings close as it opens), after leaving it open for
    // `dwell`; the game's new folder.
    fs::path change_folder(const fs::path& parent, std::chrono::seconds dwell) {
        fs::create_directories(parent);
        click(kSettingsButton);
        click(kChangeButton);
        const std::string picker = session_.wait_for_picker(kPickerTitle);
        EXPECT_FALSE(picker.empty()) << "the folder picker never opened";
        if (picker.empty()) return {};
        std::this_thread::sleep_for(dwell);
        if (!session_.choose_in_picker(picker, parent.string(), 5)) {
            ADD_FAILURE() << "the picker stayed open: the typed path was not taken";
            return {};
        }
        EXPECT_TRUE(
            eventually([&] { return page_->eval(std::string("return ") + kNotice + ";") == kFolderChanged; }, 300s))
            << "the folder change never finished; the launcher wrote: " << read_file(launcher_.output);
        for (const auto& entry : fs::directory_iterator(parent))
            if (fs::exists(entry.path() / "versions")) return entry.path();
        ADD_FAILURE() << "no game in " << parent;
        return {};
    }

    // Closes the notice the change left, as the player does.
    void dismiss_notice() {
        click(kDismissButton);
        ASSERT_TRUE(eventually([&] { return page_->eval("return !document.querySelector('.feedback');") == true; }));
    }

    // Starts the game, which closes the launcher, stops the game, and opens
    // the launcher again.
    void play_and_reopen(const fs::path& install_root) {
        click(kPlayButton);
        ASSERT_EQ(launcher_.process->wait(120s), 0) << read_file(launcher_.output);
        {
            GameReaper reaper(install_root);
            ASSERT_TRUE(eventually(
                [&] {
                    std::error_code ec;
                    for (const auto& entry : fs::recursive_directory_iterator(install_root / "versions", ec))
                        if (entry.path().filename() == "launch-record.json") return true;
                    return false;
                },
                60s));
        }
        open_launcher();
        ASSERT_TRUE(main_button_is("Play now"));
    }

    WindowSession session_;
    DemoHost host_{session_.folders() / "demo-host.log", ""};
    int starts_ = 0;
    WindowSession::Started launcher_;
    std::unique_ptr<Automation> page_;
};

TEST_F(FolderChangeWalk, RepairChangeDismissAndChangeAgain) {
    open_launcher();
    ASSERT_TRUE(main_button_is("Install game"));
    click(kPlayButton);
    ASSERT_TRUE(main_button_is("Play now"));

    const int changes = change_count();
    int changed = 0;
    fs::path previous_parent;
    fs::path install_root;
    const auto change = [&] {
        const fs::path parent = session_.folders() / "home" / ("games-" + std::to_string(changed));
        // Every fifth change the player takes their time in the picker.
        install_root = change_folder(parent, changed % 5 == 1 ? kLongDwell : 0s);
        ++changed;
        // The launcher keeps the folder it moved from; only the newest two
        // are kept here, so hundreds of changes fit on the disk.
        if (!previous_parent.empty()) fs::remove_all(previous_parent);
        previous_parent = parent;
    };
    while (changed < changes && !HasFailure()) {
        SCOPED_TRACE("after " + std::to_string(changed) + " changes");
        repair();
        if (HasFailure()) break;
        change();
        if (HasFailure()) break;
        dismiss_notice();
        if (changed < changes) change();
        if (HasFailure()) break;
        if (changed % 20 == 0 || changed == changes) play_and_reopen(install_root);
        // Long runs report as they go.
        if (changed % 10 == 0) {
            std::printf("%d folder changes\n", changed);
            std::fflush(stdout);
        }
        ASSERT_TRUE(launcher_.process->running()) << read_file(launcher_.output);
    }
    EXPECT_EQ(changed, changes);
    std::printf("%d folder changes, %d launcher starts\n", changed, starts_);
}

}  // namespace
}  // namespace vorlen::testing
