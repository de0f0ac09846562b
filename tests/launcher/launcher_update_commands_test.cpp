/*
 * Tests the launcher-update commands end to end against a local HTTPS server that serves a signed
 * feed and build. check_launcher_update must report the offered version, and
 * install_launcher_update must download, verify and hand the build to an installer hook. Every
 * refusal must leave the installed launcher file, the staging folder and the operation flags
 * untouched. The fixture fills a site folder with latest.json and launcher.bin, puts an old
 * launcher in bin, and builds an UpdaterPlugin whose start_installer replaces the file directly
 * and records that it ran. RecordedEvents captures progress events and can run a hook on each one,
 * which lets a test start a game in the middle of a download.
 */
#include "launcher/launcher_update_commands.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_context.h"
#include "engine/game_root.h"
#include "launcher/launcher_install.h"
#include "platform/detached_process.h"
#include "support/https_test_server.h"
#include "support/minisign_key.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

using testing::Fault;
using testing::HttpsTestServer;
using testing::MinisignKey;

// Stores each event as "name payload" under a mutex so concurrent emits cannot race on the vector;
// on_emit runs after the lock is released, so the hook may do slow work such as starting a
// process.
struct RecordedEvents : EventSink {
    Expected<void> emit(std::string_view event, std::string payload) override {
        {
            std::lock_guard lock(mutex);
            seen.emplace_back(std::string(event) + " " + payload);
        }
        if (on_emit) on_emit();
        return success();
    }
    std::mutex mutex;
    std::vector<std::string> seen;
    std::function<void()> on_emit;
};

// A copy of sleep started from a version folder of `root` stands in for the
// game; it is stopped when this goes.
class RunningGame {
public:
    // Copies /bin/sleep as MaravelVorlen into <root>/versions/<64 c's>-1/game and starts it for 60
    // seconds; the constructor then waits up to 1200 × 50 ms = 60 s for is_game_running to see it.
    explicit RunningGame(const std::filesystem::path& root)
        : version_(root / "versions" / (std::string(64, 'c') + "-1")) {
        const auto folder = version_ / "game";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file("/bin/sleep", folder / "MaravelVorlen");
        auto pid = platform::spawn_detached(folder / "MaravelVorlen", {"60"}, folder);
        EXPECT_TRUE(pid.ok());
        // pid_ stays -1 when spawning failed, which makes the destructor do nothing.
        pid_ = pid.ok() ? *pid : -1;
        // A hang guard only: the process list shows it once it runs.
        for (int i = 0; i < 1200 && !is_game_running(root); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    RunningGame(const RunningGame&) = delete;
    RunningGame& operator=(const RunningGame&) = delete;
    // Kills and reaps the process, then deletes its version folder, so the next case starts with
    // no game files under the root.
    ~RunningGame() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        platform::wait_for_exit(pid_);
        std::error_code ignored;
        std::filesystem::remove_all(version_, ignored);
    }

private:
    std::filesystem::path version_;
    pid_t pid_ = -1;
};

// The updater only checks that it got an x86-64 executable, and the start
// is played by the test: the first 64 KiB of this test program carry that
// header. The whole program would be a download of 60 to 200 MB, whose time
// depends on the build and the machine's load.
std::string executable_start() {
    // Reads at most 64 KiB; resizing to gcount keeps only the bytes actually read, so a shorter
    // file gives a shorter string rather than trailing zeros.
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string start(64 * 1024, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
    return start;
}

class LauncherUpdateCommandsTest : public ::testing::Test {
protected:
    // Each test gets fresh site, root, staging and bin folders; the feed starts by offering 0.1.9,
    // signed with key_, which is newer than the plugin's 0.1.8.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "site");
        std::filesystem::create_directories(dir_ / "root");
        std::filesystem::create_directories(dir_ / "staging");
        std::filesystem::create_directories(dir_ / "bin");
        server_ = std::make_unique<HttpsTestServer>(dir_ / "site");
        installer_ = executable_start();
        testing::write_file(dir_ / "site" / "launcher.bin", installer_);
        testing::write_file(dir_ / "bin" / "vorlen-launcher", "the old launcher");
        serve("0.1.9", key_.sign(installer_));
    }

    // Writes the per-platform manifest form with one linux-x86_64 entry pointing at launcher.bin
    // on this server; the signature is passed in so a case can sign bytes other than the ones
    // served.
    void serve(const std::string& version, const std::string& signature) {
        testing::write_file(dir_ / "site" / "latest.json",
                            R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":")" +
                                server_->base_url() + R"(launcher.bin","signature":")" + signature + R"("}}})");
    }

    AppState state(const std::string& public_key) { return state_in(dir_ / "data", dir_ / "root", public_key); }

    // data_dir and root are separate parameters so a case can point both at unusable paths; the
    // engine context receives this server's feed URL and the given public key.
    AppState state_in(const std::filesystem::path& data_dir, const std::filesystem::path& root,
                      const std::string& public_key) {
        LauncherConfig config;
        config.id = "maravel-vorlen";
        config.channel = "live";
        config.launcher_update = LauncherUpdate{server_->base_url() + "latest.json", public_key};
        auto context = create_engine(root, config, "linux-x86_64");
        EXPECT_TRUE(context.ok());
        return make_app_state(std::move(context).value(), data_dir);
    }

    // The updater as the setup step registers it.
    UpdaterPlugin plugin() {
        // current_version 0.1.8 makes a served 0.1.9 an update and a served 0.1.8 no update.
        LauncherUpdateHost h;
        h.current_version = "0.1.8";
        h.target = "linux-x86_64";
        h.extra_ca_file = server_->ca_file();
        // These tests do not test the time limits (the updater's tests do):
        // only a hang may end a request, and the test's own time-out
        // catches that.
        h.check_time_limit = std::chrono::hours(1);
        h.install_time_limit = std::chrono::hours(1);
        h.staging_parent = dir_ / "staging";
        h.launcher_executable = dir_ / "bin" / "vorlen-launcher";
        // Stands in for the apply mode of the started build.
        h.start_installer = [this](const std::filesystem::path& staged, const std::filesystem::path& target) {
            // started_ shows whether the install reached the hand-over; every refusal case expects
            // it to stay false.
            started_ = true;
            return replace_launcher(staged, target);
        };
        return UpdaterPlugin{UpdaterPluginSettings{}, std::move(h)};
    }

    // Folds the outcome into one string: the error text, "(installed)" when an update was applied,
    // or "(none)" when there was nothing to install.
    std::string install_text(const AppState& s, const std::string& version) {
        const UpdaterPlugin updater = plugin();
        auto done = install_launcher_update(s, version, events_, &updater);
        if (!done.ok()) return done.error().text();
        return *done ? "(installed)" : "(none)";
    }

    testing::TempDir dir_;
    MinisignKey key_;
    std::string installer_;
    std::unique_ptr<HttpsTestServer> server_;
    RecordedEvents events_;
    bool started_ = false;
};

TEST_F(LauncherUpdateCommandsTest, ChecksAndInstallsANewerBuild) {
    auto s = state(key_.public_key_base64());
    const UpdaterPlugin updater = plugin();
    auto offered = check_launcher_update(s, &updater);
    ASSERT_TRUE(offered.ok()) << offered.error().text();
    EXPECT_EQ(*offered, "0.1.9");
    // The check flag is cleared again once the check returns, so a later check is not refused as
    // busy.
    EXPECT_FALSE(s.launcher_update_check->load());

    EXPECT_EQ(install_text(s, "0.1.9"), "(installed)");
    EXPECT_TRUE(started_);
    EXPECT_EQ(testing::read_file(dir_ / "bin" / "vorlen-launcher"), installer_);
    // The last progress event reports the whole size downloaded with installing true; the first
    // reports installing false with the total already known, while its downloaded count depends on
    // how the body arrived.
    ASSERT_GE(events_.seen.size(), 2u);
    EXPECT_EQ(events_.seen.back(), "launcher-update-progress {\"downloaded\":" + std::to_string(installer_.size()) +
                                       ",\"installing\":true,\"total\":" + std::to_string(installer_.size()) + "}");
    EXPECT_EQ(events_.seen.front().rfind("launcher-update-progress {\"downloaded\":", 0), 0u);
    EXPECT_NE(events_.seen.front().find(",\"installing\":false,\"total\":" + std::to_string(installer_.size()) + "}"),
              std::string::npos);
    // The operation flag must be released once the install is done.
    EXPECT_FALSE(s.operation->load());
}

TEST_F(LauncherUpdateCommandsTest, RefusalsLeaveTheLauncherUnchanged) {
    MinisignKey other;
    std::string flipped = installer_;
    // Flipping one bit in the middle keeps the size and the ELF header but breaks the signature.
    flipped[flipped.size() / 2] ^= 0x01;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string public_key;
        std::string version;
        std::string answer;
    };
    // Each case reaches a different refusal: a tampered build, a key that did not sign it, a
    // requested version the feed does not offer, a signed build that is not an x86-64 executable,
    // and a feed offering nothing newer, which answers "(none)" instead of an error.
    const Case cases[] = {
        {"flipped byte", [&] { testing::write_file(dir_ / "site" / "launcher.bin", flipped); },
         key_.public_key_base64(), "0.1.9", "The signature verification failed"},
        {"another key", [] {}, other.public_key_base64(), "0.1.9",
         "The signature was created with a different key than the one provided"},
        {"changed version", [] {}, key_.public_key_base64(), "0.1.10",
         "The available launcher version changed. Check for updates again."},
        {"not an x86-64 executable",
         [&] {
             testing::write_file(dir_ / "site" / "launcher.bin", "#!/bin/sh\n");
             serve("0.1.9", key_.sign("#!/bin/sh\n"));
         },
         key_.public_key_base64(), "0.1.9", "invalid updater binary format"},
        {"no update", [&] { serve("0.1.8", key_.sign(installer_)); }, key_.public_key_base64(), "0.1.9", "(none)"},
    };
    for (const auto& c : cases) {
        // Each case starts from the valid site, so an earlier case's arrangement cannot leak into
        // the next.
        testing::write_file(dir_ / "site" / "launcher.bin", installer_);
        serve("0.1.9", key_.sign(installer_));
        c.arrange();
        // A fresh state per case keeps flags set during one case out of the next.
        auto s = state(c.public_key);
        EXPECT_EQ(install_text(s, c.version), c.answer) << c.name;
        EXPECT_EQ(testing::read_file(dir_ / "bin" / "vorlen-launcher"), "the old launcher") << c.name;
        EXPECT_FALSE(started_) << c.name;
        EXPECT_FALSE(s.operation->load()) << c.name;
    }
}

// Each case must stop the install before the launcher is touched; feed_requests and downloads
// count what reached the server, showing how far each case got.
TEST_F(LauncherUpdateCommandsTest, ABusyRootOrARunningGameStopsTheInstallBeforeAnythingChanges) {
    const std::filesystem::path root = dir_ / "root";
    std::optional<RootLock> other_launcher;
    std::unique_ptr<RunningGame> game;
    testing::write_file(dir_ / "a-file", "not a folder");
    struct Case {
        const char* name;
        std::function<AppState()> arrange;
        std::string answer;
        std::size_t feed_requests;
        std::size_t downloads;
    };
    const Case cases[] = {
        {"root locked by another launcher",
         [&] {
             // Holding the root lock, as another launcher would, makes the command refuse before
             // any request is sent.
             auto lock = prepare_game_root(root);
             EXPECT_TRUE(lock.ok());
             if (lock.ok()) other_launcher.emplace(std::move(lock).value());
             return state(key_.public_key_base64());
         },
         "Another launcher operation is already running.", 0, 0},
        // The default game root below a file: its folder cannot be made.
        {"root cannot be created",
         [&] { return state_in(dir_ / "a-file", dir_ / "a-file" / "library", key_.public_key_base64()); },
         "Cannot create the game folder in your user account. Check folder permissions and free disk space.", 0, 0},
        {"game running before the check",
         [&] {
             game = std::make_unique<RunningGame>(root);
             return state(key_.public_key_base64());
         },
         "Close the game before updating the launcher.", 0, 0},
        {"game started during the download",
         [&] {
             // The first progress event starts the game, so the game check after the download
             // fails; that gives one feed request and one download but no installing event.
             events_.on_emit = [&] {
                 if (!game) game = std::make_unique<RunningGame>(root);
             };
             return state(key_.public_key_base64());
         },
         "Close the game before updating the launcher.", 1, 1},
    };
    for (const auto& c : cases) {
        // Server counters and recorded events are reset so the counts below belong to this case
        // alone.
        server_->clear_requests();
        events_.seen.clear();
        AppState s = c.arrange();
        EXPECT_EQ(install_text(s, "0.1.9"), c.answer) << c.name;
        EXPECT_EQ(server_->request_count("/latest.json"), c.feed_requests) << c.name;
        EXPECT_EQ(server_->request_count("/launcher.bin"), c.downloads) << c.name;
        // No event may claim that installing had begun.
        for (const auto& event : events_.seen)
            EXPECT_EQ(event.find("\"installing\":true"), std::string::npos) << c.name << ": " << event;
        EXPECT_EQ(testing::read_file(dir_ / "bin" / "vorlen-launcher"), "the old launcher") << c.name;
        EXPECT_FALSE(started_) << c.name;
        EXPECT_FALSE(s.operation->load()) << c.name;
        // Nothing staged may remain after a refusal.
        EXPECT_TRUE(std::filesystem::is_empty(dir_ / "staging")) << c.name;
        // The root lock was given back (or never taken by the command).
        other_launcher.reset();
        EXPECT_TRUE(prepare_game_root(root).ok()) << c.name;
        // The game and the hook are cleared so only the case that wants a game has one.
        game.reset();
        events_.on_emit = nullptr;
    }
}

TEST_F(LauncherUpdateCommandsTest, CheckRefusals) {
    auto s = state(key_.public_key_base64());
    // Marking a check as already running makes a second check refuse at once.
    s.launcher_update_check->store(true);
    const UpdaterPlugin updater = plugin();
    auto busy = check_launcher_update(s, &updater);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().text(), "Another launcher update check is already running.");

    // A 204 answer with an empty body counts as no update, not as an error.
    server_->add_fault(Fault{.status = 204, .body = ""});
    // A fresh state is needed because the first one still has its check flag set.
    auto fresh = state(key_.public_key_base64());
    auto none = check_launcher_update(fresh, &updater);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, std::nullopt);
}

TEST(LauncherUpdateProgressTest, KeysInTheirFixedOrder) {
    // Keys come out in alphabetical order, and a missing total is written as null.
    EXPECT_EQ(launcher_update_progress_json(5, false, std::nullopt),
              R"({"downloaded":5,"installing":false,"total":null})");
    // Zero values are written as 0, not left out.
    EXPECT_EQ(launcher_update_progress_json(0, true, 0), R"({"downloaded":0,"installing":true,"total":0})");
}

}  // namespace
}  // namespace vorlen
