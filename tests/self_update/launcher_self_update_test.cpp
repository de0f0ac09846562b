#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/engine_context.h"
#include "launcher/app_state.h"
#include "launcher/launcher_install.h"
#include "launcher/launcher_update_commands.h"
#include "platform/single_instance.h"
#include "support/fake_environment.h"
#include "support/https_test_server.h"
#include "support/minisign_key.h"
#include "support/recording_event_sink.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Hang guards only: each wait ends as soon as what it waits for shows.
constexpr auto kPatience = std::chrono::minutes(2);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The number a program wrote to `path` (written whole by a rename); 0 if none
// came.
pid_t wait_for_pid_file(const fs::path& path) {
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(kPollInterval)) {
        const std::string text = read_file(path);
        if (!text.empty()) return static_cast<pid_t>(std::stol(text));
    }
    return 0;
}

enum class Progress { blocked_in_poll, ended, neither };

// Watches process `pid` until it sleeps in poll(), the call the apply run
// waits in for the launcher that started it, or until it has ended.
// /proc/PID/syscall names the blocking call's number (x86-64: 7 poll, 271
// ppoll) and reads "running" while the process runs.
Progress wait_until_blocked_or_ended(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(kPollInterval)) {
        const std::string stat = read_file(proc + "/stat");
        const auto state_at = stat.rfind(") ");
        if (stat.empty() || state_at == std::string::npos || stat[state_at + 2] == 'Z') return Progress::ended;
        const std::string call = read_file(proc + "/syscall");
        const std::string number = call.substr(0, call.find(' '));
        if (number == "7" || number == "271") return Progress::blocked_in_poll;
    }
    return Progress::neither;
}

// Whoever holds the single-instance claim is the running launcher. The test
// holds it, so the restarted launcher hands over to the test before it needs
// a display, which shows that it was started.
class LauncherSelfUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(new_build_.size(), 64u);
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        platform::SingleInstanceOptions options;
        options.name = "games.maravelvorlen.launcher";
        options.environment = testing::fake_environment({{"XDG_RUNTIME_DIR", runtime_.string()}});
        auto claim = platform::SingleInstance::claim(options, [this] {
            std::lock_guard lock(mutex_);
            if (on_hand_over_) on_hand_over_();
            ++hand_overs_;
            changed_.notify_all();
        });
        ASSERT_TRUE(claim.ok()) << claim.error().text();
        ASSERT_FALSE(claim->handed_over());
        claim_.emplace(std::move(claim).value());
    }

    // Before anything the callback uses goes.
    void TearDown() override { claim_.reset(); }

    bool restarted() {
        std::unique_lock lock(mutex_);
        // A hang guard only.
        return changed_.wait_for(lock, std::chrono::minutes(2), [this] { return hand_overs_ > 0; });
    }

    // The apply run's environment: the test's runtime folder and no display.
    std::vector<std::string> clean_environment() const {
        return {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime_.string()};
    }

    testing::TempDir dir_;
    const std::string new_build_ = read_file(VORLEN_LAUNCHER_PROGRAM);
    const fs::path runtime_ = dir_ / "runtime";
    std::optional<platform::SingleInstance> claim_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int hand_overs_ = 0;
    std::function<void()> on_hand_over_;  // runs before the count changes
};

// The test plays the running launcher 0.1.8: it installs the update offered
// by a signed feed into a copy of the launcher, and the real launcher binary
// does the rest in its apply mode.
TEST_F(LauncherSelfUpdate, TheRealLauncherReplacesAnInstalledCopyAndStartsIt) {
    // The installed launcher, told apart from the new build by its last bytes.
    fs::create_directories(dir_ / "bin");
    const fs::path installed = dir_ / "bin" / "vorlen-launcher";
    write_file(installed, new_build_ + "\nbuild 0.1.8\n");
    fs::permissions(installed, fs::perms(0755));

    testing::MinisignKey key;
    fs::create_directories(dir_ / "site");
    testing::HttpsTestServer server(dir_ / "site");
    write_file(dir_ / "site" / "vorlen-launcher-0.1.9", new_build_);
    write_file(dir_ / "site" / "latest.json", R"({"version":"0.1.9","platforms":{"linux-x86_64":{"url":")" +
                                                  server.base_url() + R"(vorlen-launcher-0.1.9","signature":")" +
                                                  key.sign(new_build_) + R"("}}})");

    LauncherConfig config;
    config.id = "maravelvorlen";
    config.channel = "stable";
    config.launcher_update = LauncherUpdate{server.base_url() + "latest.json", key.public_key_base64()};
    auto context = create_engine(dir_ / "data" / "library", config, "linux-x86_64");
    ASSERT_TRUE(context.ok()) << context.error().text();
    const AppState state = make_app_state(std::move(context).value(), dir_ / "data");

    fs::create_directories(dir_ / "staging");
    testing::ProgramResult apply;
    UpdaterPlugin plugin;
    plugin.host.current_version = "0.1.8";
    plugin.host.target = "linux-x86_64";
    plugin.host.extra_ca_file = server.ca_file();
    // The download is the whole launcher build, its size and speed the
    // build's and the machine's: no time limit may decide this test.
    plugin.host.check_time_limit = std::chrono::hours(1);
    plugin.host.install_time_limit = std::chrono::hours(1);
    plugin.host.staging_parent = dir_ / "staging";
    plugin.host.launcher_executable = installed;
    // As the launcher starts it, but waited for, in the clean environment.
    plugin.host.start_installer = [&](const fs::path& staged, const fs::path& target) -> Expected<void> {
        auto argv = clean_environment();
        argv.insert(argv.end(), {staged.string(), "--apply-update", target.string()});
        apply = testing::run_program(argv);
        return success();
    };

    testing::RecordingEventSink events;
    auto started = install_launcher_update(state, "0.1.9", events, &plugin);
    ASSERT_TRUE(started.ok()) << started.error().text();
    EXPECT_TRUE(*started);
    EXPECT_EQ(apply.exit_code, 0) << apply.err;
    EXPECT_EQ(apply.err, "");

    // The copy holds the new build whole, executable, with nothing left over
    // beside it or in the staging folder.
    EXPECT_TRUE(read_file(installed) == new_build_);
    struct stat info {};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "bin"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(dir_ / "staging"));

    EXPECT_TRUE(restarted()) << "the updated launcher was not started";
    EXPECT_FALSE(state.operation->load());
}

// The launcher that starts the apply run keeps its single-instance claim
// until it has ended; a restart before that would hand over to it and end,
// leaving no launcher at all. A copy of bash stands in for that launcher: it
// runs from the installed path, starts the apply run as the launcher does,
// and ends only when the test lets it.
TEST_F(LauncherSelfUpdate, TheRestartWaitsForTheLauncherThatStartedTheUpdate) {
    fs::create_directories(dir_ / "bin");
    const fs::path installed = dir_ / "bin" / "vorlen-launcher";
    fs::copy_file("/bin/bash", installed);
    auto staged = write_private_launcher(new_build_, dir_.path());
    ASSERT_TRUE(staged.ok()) << staged.error().text();

    bool old_launcher_had_ended = false;
    on_hand_over_ = [&] { old_launcher_had_ended = fs::exists(dir_ / "ended"); };
    auto argv = clean_environment();
    argv.insert(argv.end(), {installed.string(), "-c",
                             R"("$1" --apply-update "$2" &
                                echo $! > "$3/apply-pid.new" && mv "$3/apply-pid.new" "$3/apply-pid"
                                until [ -e "$3/release" ]; do sleep 0.05; done
                                : > "$3/ended")",
                             "old-launcher", staged->string(), installed.string(), dir_.path().string()});
    auto old_launcher = std::async(std::launch::async, [argv] { return testing::run_program(argv); });

    // The old launcher is let go only once the apply run is seen blocked in
    // its wait, past the point where a restart that does not wait would
    // already have been started.
    const pid_t apply = wait_for_pid_file(dir_ / "apply-pid");
    EXPECT_GT(apply, 0) << "the old launcher did not start the apply run";
    if (apply > 0) {
        EXPECT_EQ(wait_until_blocked_or_ended(apply), Progress::blocked_in_poll)
            << "the apply run did not wait for the old launcher";
    }
    EXPECT_TRUE(read_file(installed) == new_build_);
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(hand_overs_, 0) << "restarted while the old launcher still ran";
    }
    write_file(dir_ / "release", "");

    const auto finished = old_launcher.get();
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    EXPECT_TRUE(restarted()) << "the updated launcher was not started";
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(old_launcher_had_ended);
}

}  // namespace
}  // namespace vorlen
