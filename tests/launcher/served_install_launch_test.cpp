// The whole road of a player's first start: the demo game is installed from
// the loopback release server by the install command and then started by the
// launch command, as the page drives them.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/game_root.h"
#include "engine/install_job.h"
#include "engine/install_state.h"
#include "launcher/commands.h"
#include "support/installed_game.h"
#include "support/recording_event_sink.h"
#include "support/served_release.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

constexpr auto kHangGuard = 120s;

class RecordingApp final : public AppHandle {
public:
    void request_exit(int status) override {
        std::lock_guard lock(mutex);
        exits.push_back(status);
    }
    EventSink& events() override { return sink; }
    std::mutex mutex;
    std::vector<int> exits;
    testing::RecordingEventSink sink;
};

struct Answer {
    bool ok = false;
    std::string text;
};

Answer call(const CommandServices& services, const std::string& name, json args = json::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    Reply reply([promise](bool ok, std::string text) { promise->set_value(Answer{ok, std::move(text)}); });
    EXPECT_TRUE(dispatch_command(CommandCall{name, std::move(args), reply}, services)) << name;
    if (future.wait_for(kHangGuard) != std::future_status::ready) {
        ADD_FAILURE() << name << " never answered";
        return {};
    }
    return future.get();
}

// Ends the game and waits until the launcher's watcher has reaped it, so
// the root no longer counts as running.
void end_game(pid_t pid) {
    ::kill(pid, SIGKILL);
    const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < give_up && (::kill(pid, 0) == 0 || errno != ESRCH))
        std::this_thread::sleep_for(20ms);
}

TEST(ServedInstallLaunch, TheDemoGameInstalledFromTheServerStartsThroughTheCommands) {
    const std::string demo_game = testing::read_file(testing::demo_game_program());
    ASSERT_FALSE(demo_game.empty());
    testing::ServedRelease release(
        {{testing::kTestExecutable, demo_game}, {"data/level1.bin", std::string(3000, 'v')}});
    EngineContext context = release.context();
    context.config.platforms[testing::kTestPlatform].args = {"-screen-fullscreen", "0"};

    testing::TempDir data;
    auto app = std::make_shared<RecordingApp>();
    BlockingPool pool(2);
    CommandServices services;
    services.app = app;
    services.pool = &pool;
    services.jobs.run_install = [](const EngineContext& c, EventSink& events) { return run_install(c, events); };
    services.managed = std::make_shared<const ManagedState>(
        ManagedState{{}, std::nullopt, make_app_state(context, data.path()), std::nullopt});

    const Answer installed = call(services, "install_game");
    ASSERT_TRUE(installed.ok) << installed.text;
    EXPECT_EQ(json::parse(installed.text)["installed"], "1.0.1");
    auto state = load_state(release.root());
    ASSERT_TRUE(state.ok() && state->current);
    auto game_dir = version_game_dir(release.root(), state->current->directory);
    ASSERT_TRUE(game_dir.ok());

    const Answer launched = call(services, "launch_game", json{{"graphicsApi", "automatic"}});
    ASSERT_TRUE(launched.ok) << launched.text;
    EXPECT_EQ(launched.text, "null");
    {
        std::lock_guard lock(app->mutex);
        EXPECT_EQ(app->exits, std::vector<int>{0});
    }
    const auto record = testing::wait_for_launch_record(*game_dir / "bin");
    ASSERT_TRUE(record.is_object());
    const auto pid = static_cast<pid_t>(record["pid"].get<long>());
    EXPECT_EQ(record["arguments"], nlohmann::json::array({"-screen-fullscreen", "0"}));
    EXPECT_EQ(fs::path(record["workingDirectory"].get<std::string>()), fs::canonical(*game_dir));
    EXPECT_TRUE(record["newSession"].get<bool>());
    // Nothing of the launcher's reaches the game, above all not the root
    // lock, which would lock every later install out while the game runs.
    const auto null_handle = [](int fd) { return nlohmann::json{{"fd", fd}, {"target", "/dev/null"}}; };
    EXPECT_EQ(record["descriptors"], nlohmann::json::array({null_handle(0), null_handle(1), null_handle(2)}));
    EXPECT_TRUE(prepare_game_root(release.root()).ok()) << "the root lock outlived the launch";
    end_game(pid);

    // One changed byte in an installed file and the game is not started.
    testing::write_file(*game_dir / "data" / "level1.bin", std::string(2999, 'v') + "w");
    fs::remove(*game_dir / "bin" / "launch-record.json");
    const Answer refused = call(services, "launch_game", json{{"graphicsApi", "automatic"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "A game file is missing or damaged: data/level1.bin. Use Repair files.");
    EXPECT_FALSE(fs::exists(*game_dir / "bin" / "launch-record.json"));
    std::lock_guard lock(app->mutex);
    EXPECT_EQ(app->exits, std::vector<int>{0});
}

}  // namespace
}  // namespace vorlen
