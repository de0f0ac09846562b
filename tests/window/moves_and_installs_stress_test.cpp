#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "page_calls.h"
#include "served_for_window.h"
#include "support/random_bytes.h"
#include "window_session.h"

namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kPickerTitle = "Stress the game folder";
constexpr int kFiles = 300;

// Many small files, so every install and every move sends hundreds of
// progress events.
std::map<std::string, std::string> many_files() {
    std::map<std::string, std::string> files{{"MaravelVorlen", random_bytes(20'000, 1)}};
    for (int i = 0; i < kFiles; ++i)
        files["data/part-" + std::to_string(i / 50) + "/file-" + std::to_string(i) + ".bin"] =
            random_bytes(1'000 + static_cast<std::size_t>(i) * 7, static_cast<unsigned>(i + 2));
    return files;
}

// Moves: about a minute in the sanitizer build by default;
// VORLEN_STRESS_MOVES asks for more.
int move_count() {
    const char* asked = std::getenv("VORLEN_STRESS_MOVES");
    return asked && std::atoi(asked) > 0 ? std::atoi(asked) : 10;
}

// The page records every "install-progress" event by phase and keeps
// calling commands, and listening and unlistening, until told to stop.
const char* const kBusyPage = R"(
    window.phases = {};
    await window.vorlenShell.listen('install-progress', (event) => {
      const phase = event.payload.phase;
      window.phases[phase] = (window.phases[phase] || 0) + 1;
    });
    window.busy = { rounds: 0, failures: [], running: true };
    window.busyDone = (async () => {
      const shell = window.vorlenShell;
      while (window.busy.running) {
        const stop = await shell.listen('launcher-update-progress', () => {});
        const outcomes = await Promise.allSettled([
          shell.invoke('get_status'), shell.invoke('get_system_languages'), shell.invoke('get_status')]);
        await stop();
        for (const outcome of outcomes)
          if (outcome.status !== 'fulfilled') window.busy.failures.push(String(outcome.reason));
        window.busy.rounds += 1;
      }
      return window.busy;
    })();
    return true;)";

json await_outcome(Automation& page, const std::string& name) {
    json outcome;
    eventually(
        [&] {
            outcome = page.eval("return window." + name + ";");
            return !outcome.is_null();
        },
        300s);
    return outcome;
}

// The game folder moves again and again, each move followed by an install
// run over the moved folder, while the page never stops calling: the
// window must survive it all, answer every call and report no misuse of
// memory or of its references.
TEST(MovesAndInstallsOnReleaseServer, BackToBackWhileThePageKeepsCalling) {
    ServedForWindow served(many_files());
    WindowSession session;
    auto launcher = session.start("vorlen-launcher-window-test");
    auto page = session.connect(launcher);
    ASSERT_EQ(page->eval(kBusyPage), true);

    const auto install = [&] {
        page->eval(std::string(kSettle) + R"(
            window.installOutcome = null;
            settle('install_game').then((outcome) => { window.installOutcome = outcome; });
            return true;)");
        return await_outcome(*page, "installOutcome");
    };
    const json installed = install();
    ASSERT_EQ(installed["ok"], true) << installed.dump();

    const int moves = move_count();
    for (int move = 0; move < moves; ++move) {
        SCOPED_TRACE("move " + std::to_string(move));
        const auto parent = session.folders() / "home" / ("parent-" + std::to_string(move));
        std::filesystem::create_directories(parent);
        page->eval(std::string(kSettle) + "window.moveOutcome = null; settle('change_install_folder', { title: '" +
                   kPickerTitle + "' }).then((outcome) => { window.moveOutcome = outcome; }); return true;");
        const std::string picker = session.wait_for_picker(kPickerTitle);
        ASSERT_FALSE(picker.empty()) << "the folder picker never opened";
        ASSERT_TRUE(session.choose_in_picker(picker, parent.string(), 5)) << "the typed path was not taken";
        const json moved = await_outcome(*page, "moveOutcome");
        ASSERT_EQ(moved["ok"], true) << moved.dump();
        EXPECT_EQ(moved["value"]["installPath"], (parent / "maravelvorlen").string());
        EXPECT_EQ(moved["value"]["installed"], "1.4.0");

        // Half the moved game goes missing, so the next install has real
        // work: it must lay those files out again.
        for (const auto& version : std::filesystem::directory_iterator(parent / "maravelvorlen" / "versions"))
            for (int part = 0; part < 3; ++part)
                std::filesystem::remove_all(version.path() / "game" / "data" / ("part-" + std::to_string(part)));
        const json again = install();
        ASSERT_EQ(again["ok"], true) << again.dump();
        EXPECT_EQ(again["value"]["installPath"], (parent / "maravelvorlen").string());
        for (const auto& version : std::filesystem::directory_iterator(parent / "maravelvorlen" / "versions"))
            for (const auto& [path, content] : served.files())
                ASSERT_TRUE(read_file(version.path() / "game" / path) == content) << path;
    }

    const json busy = page->eval("window.busy.running = false; return await window.busyDone;");
    EXPECT_GT(busy["rounds"].get<int>(), moves) << "the page's calls starved";
    EXPECT_EQ(busy["failures"], json::array());
    const json phases = page->eval("return window.phases;");
    EXPECT_GE(phases.value("moving", 0), moves * kFiles) << phases.dump();
    EXPECT_GE(phases.value("installing", 0), 1) << phases.dump();
    EXPECT_TRUE(launcher.process->running());
    std::printf("%d moves and %d installs; events %s; %d rounds of page calls\n", moves, moves + 1,
                phases.dump().c_str(), busy["rounds"].get<int>());
}

}  // namespace
}  // namespace vorlen::testing
