#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library/game_file_copy.h"
#include "make-release/signing_key.h"
#include "served_for_window.h"
#include "support/installed_game.h"
#include "window_session.h"

namespace vorlen::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kPickerTitle = "Move the game before closing";
// Files of this many bytes take the copy seconds on this machine, each one
// flushed to the disk, while the close takes a fraction of one.
constexpr std::size_t kLargeFiles = 32;
constexpr std::size_t kLargeFileBytes = std::size_t{16} << 20;

// Every file under `folder` with its size and time of change: what would
// show that anything in the old installation was touched.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> listing(const fs::path& folder) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = {entry.file_size(), entry.last_write_time()};
    return files;
}

// The game installed by hand with the key of the window tests' launcher:
// its executable and large data files.
void install_large_game(const fs::path& root, const fs::path& work) {
    auto key = release_builder::SigningKey::load(fs::path(VORLEN_WINDOW_TEST_DIR) / "release-key.pem");
    ASSERT_TRUE(key.ok()) << key.error().text();
    const fs::path input = work / "input";
    fs::create_directories(input / "data");
    write_file(input / kDemoExecutable, "#!/bin/sh\n");
    fs::permissions(input / kDemoExecutable, fs::perms(0755));
    // Compressible, so the release is built quickly; copying costs the same.
    for (std::size_t i = 0; i < kLargeFiles; ++i)
        write_file(input / "data" / ("part-" + std::to_string(i) + ".pak"),
                   std::string(kLargeFileBytes, static_cast<char>('a' + i % 26)));
    install_by_hand(root, input, work / "release", *key);
}

// Closing the window while the game folder moves abandons the move as a
// failure would, and the process ends instead of copying on without a
// window. (The release server only gives the page's checks an answer and
// the launcher the certificate authority its build trusts.)
TEST(WindowCloseOnReleaseServer, AbandonsAFolderChangeAndEndsTheProcess) {
    ServedForWindow served;
    WindowSession session;
    const fs::path library = session.folders() / "data" / "games.maravelvorlen.launcher" / "library";
    ASSERT_NO_FATAL_FAILURE(install_large_game(library, session.folders() / "game-input"));
    const fs::path parent = session.folders() / "home" / "new-place";
    fs::create_directories(parent);
    const auto old_versions = listing(library / "versions");
    const std::string old_state = read_file(library / "state.json");

    auto launcher =
        session.start("vorlen-launcher-window-test", {}, true, "launcher", WindowSession::whole_allocation_stacks());
    auto page = session.connect(launcher);
    // The page closes its window as soon as the first file has been copied.
    page->eval(std::string(R"(
        await window.vorlenShell.listen('install-progress', ({ payload }) => {
          if (payload.phase === 'moving' && payload.completed > 0 && !window.closeAsked) {
            window.closeAsked = true;
            window.vorlenShell.window.close();
          }
        });
        window.vorlenShell.invoke('change_install_folder', { title: ')") +
               kPickerTitle + R"(' }).catch(() => {});
        return null;)");
    const std::string picker = session.wait_for_picker(kPickerTitle);
    ASSERT_FALSE(picker.empty()) << "the folder picker never opened";
    ASSERT_TRUE(session.choose_in_picker(picker, parent.string())) << "the typed path was not taken";

    // A hang guard: the copy alone, left to run, would end well before it.
    EXPECT_EQ(launcher.process->wait(180s), 0);
    EXPECT_TRUE(fs::is_empty(parent)) << "the temporary folder or the new game folder was left behind";
    EXPECT_FALSE(fs::exists(library.parent_path() / "library-location.json"));
    EXPECT_EQ(listing(library / "versions"), old_versions);
    EXPECT_EQ(read_file(library / "state.json"), old_state);
    EXPECT_THAT(read_file(library / "launcher.log"), HasSubstr(std::string(kFolderChangeAbandoned)));
}

// A request that waits on a silent server does not hold the process open
// once the window has gone.
TEST(WindowCloseOnReleaseServer, EndsTheProcessDuringAStalledRequest) {
    ServedForWindow served;
    const std::string releases = "/maravelvorlen/game/releases/";
    served.server().set_standing_fault(Fault{.path_prefix = releases, .stall_before_head = 600s});
    WindowSession session;
    auto launcher = session.start("vorlen-launcher-window-test");
    auto page = session.connect(launcher);
    page->eval("window.vorlenShell.invoke('check_release').catch(() => {}); return null;");
    ASSERT_TRUE(eventually([&] { return served.server().request_count(releases) > 0; }))
        << "the release was never asked for";

    page->eval("setTimeout(() => window.vorlenShell.window.close(), 50); return null;");
    // Well below the 45 seconds the request would otherwise wait for a byte
    // (three times, as the release request is tried three times).
    EXPECT_EQ(launcher.process->wait(30s), 0);
}

}  // namespace
}  // namespace vorlen::testing
