#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "engine/engine_context.h"
#include "launcher/app_state.h"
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

// Counts the later starts that hand over to the test's claim.
struct HandOvers {
    void arrived() {
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool wait_for_one() {
        std::unique_lock lock(mutex);
        // A hang guard only.
        return changed.wait_for(lock, std::chrono::minutes(2), [this] { return count > 0; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

// The test plays the running launcher 0.1.8: it installs the update offered
// by a signed feed into a copy of the launcher, and the real launcher binary
// does the rest in its apply mode.
TEST(LauncherSelfUpdate, TheRealLauncherReplacesAnInstalledCopyAndStartsIt) {
    testing::TempDir dir;
    const std::string new_build = read_file(VORLEN_LAUNCHER_PROGRAM);
    ASSERT_GT(new_build.size(), 64u);

    // The installed launcher, told apart from the new build by its last bytes.
    fs::create_directories(dir / "bin");
    const fs::path installed = dir / "bin" / "vorlen-launcher";
    write_file(installed, new_build + "\nbuild 0.1.8\n");
    fs::permissions(installed, fs::perms(0755));

    testing::MinisignKey key;
    fs::create_directories(dir / "site");
    testing::HttpsTestServer server(dir / "site");
    write_file(dir / "site" / "vorlen-launcher-0.1.9", new_build);
    write_file(dir / "site" / "latest.json", R"({"version":"0.1.9","platforms":{"linux-x86_64":{"url":")" +
                                                 server.base_url() + R"(vorlen-launcher-0.1.9","signature":")" +
                                                 key.sign(new_build) + R"("}}})");

    // Whoever holds the single-instance claim is the running launcher; the
    // restarted one hands over to the test's claim before it needs a display,
    // which shows that it was started.
    const fs::path runtime = dir / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    HandOvers hand_overs;
    platform::SingleInstanceOptions claim_options;
    claim_options.name = "games.maravelvorlen.launcher";
    claim_options.environment = testing::fake_environment({{"XDG_RUNTIME_DIR", runtime.string()}});
    auto claim = platform::SingleInstance::claim(claim_options, [&] { hand_overs.arrived(); });
    ASSERT_TRUE(claim.ok()) << claim.error().text();
    ASSERT_FALSE(claim->handed_over());

    LauncherConfig config;
    config.id = "maravelvorlen";
    config.channel = "stable";
    config.launcher_update = LauncherUpdate{server.base_url() + "latest.json", key.public_key_base64()};
    auto context = create_engine(dir / "data" / "library", config, "linux-x86_64");
    ASSERT_TRUE(context.ok()) << context.error().text();
    const AppState state = make_app_state(std::move(context).value(), dir / "data");

    fs::create_directories(dir / "staging");
    testing::ProgramResult apply;
    UpdaterPlugin plugin;
    plugin.host.target = "linux-x86_64";
    plugin.host.extra_ca_file = server.ca_file();
    plugin.host.staging_parent = dir / "staging";
    plugin.host.launcher_executable = installed;
    // As the launcher starts it, but waited for, and with an environment that
    // points the restarted launcher at the test's runtime folder and at no
    // display.
    plugin.host.start_installer = [&](const fs::path& staged, const fs::path& target) -> Expected<void> {
        apply = testing::run_program(
            {"/usr/bin/env", "-i", "XDG_RUNTIME_DIR=" + runtime.string(), staged.string(), "--apply-update",
             target.string()});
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
    EXPECT_TRUE(read_file(installed) == new_build);
    struct stat info {};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bin"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(dir / "staging"));

    EXPECT_TRUE(hand_overs.wait_for_one()) << "the updated launcher was not started";
    EXPECT_FALSE(state.operation->load());
}

}  // namespace
}  // namespace vorlen
