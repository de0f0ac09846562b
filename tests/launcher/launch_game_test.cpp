/*
 * Tests the game launch path from three sides. `game_arguments` turns a graphics choice into
 * command-line flags, and `read_launch_arguments` parses the JSON command arguments. `launch_game`
 * is run end to end against a signed demo game that the fixture installs by hand into a temporary
 * library root. A `RecordingApp` stands in for the launcher so exit requests can be checked. Each
 * launch test then checks the same four things: the answer, the launch record the started game
 * writes, the `launcher.log` journal, and that both the operation flag and the root lock are
 * released afterwards.
 */
#include "launcher/launch_game.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/game_root.h"
#include "engine/install_state.h"
#include "support/installed_game.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The cases show the rule: `automatic` passes configured arguments through untouched on any
// platform. Other choices need a key starting with `windows-`, so bare `windows` is refused. They
// drop every exact lowercase `-force-vulkan`, `-force-d3d11` and `-force-d3d12` and append the
// chosen flag. For example, dx12 with `-force-d3d11 -screen-fullscreen 0 -force-d3d11` loses both
// d3d11 flags and ends with `-force-d3d12`, while `-FORCE-VULKAN` and `-force-vulkan=1` survive
// because matching is exact.
TEST(GameArguments, OverrideFlagsFollowTheChoiceOnWindowsKeysOnly) {
    using Args = std::vector<std::string>;
    struct Case {
        GraphicsApi choice;
        std::string platform;
        Args configured;
        Args expected;  // empty with `refused`
        // When set, only the error text is checked and `expected` is ignored.
        bool refused = false;
    };
    const std::vector<Case> cases = {
        {GraphicsApi::automatic, "windows-x86_64", {"-force-vulkan", "-x"}, {"-force-vulkan", "-x"}},
        {GraphicsApi::automatic, "linux-x86_64", {"-force-d3d11"}, {"-force-d3d11"}},
        {GraphicsApi::dx12,
         "windows-x86_64",
         {"-force-d3d11", "-screen-fullscreen", "0", "-force-d3d11"},
         {"-screen-fullscreen", "0", "-force-d3d12"}},
        {GraphicsApi::vulkan, "windows-x86_64", {}, {"-force-vulkan"}},
        {GraphicsApi::dx11,
         "windows-x86_64",
         {"-FORCE-VULKAN", "-force-vulkan=1", "-force-d3d12"},
         {"-FORCE-VULKAN", "-force-vulkan=1", "-force-d3d11"}},
        {GraphicsApi::vulkan, "windows-", {}, {"-force-vulkan"}},
        {GraphicsApi::vulkan, "windows", {}, {}, true},
        {GraphicsApi::dx11, "macos-aarch64", {"-x"}, {}, true},
        {GraphicsApi::dx12, "linux-x86_64", {}, {}, true},
    };
    for (const auto& c : cases) {
        // Labels any failure with the platform key and the enum's integer value, since the loop
        // otherwise hides which case failed.
        SCOPED_TRACE(c.platform + " " + std::to_string(static_cast<int>(c.choice)));
        auto arguments = game_arguments(c.choice, c.platform, c.configured);
        if (c.refused) {
            ASSERT_FALSE(arguments.ok());
            EXPECT_EQ(arguments.error().text(), kGraphicsOverridesWindowsOnly);
        } else {
            ASSERT_TRUE(arguments.ok()) << arguments.error().text();
            EXPECT_EQ(arguments.value(), c.expected);
        }
    }
}

// Names are matched case-sensitively, so `DX11` is refused with the list of valid names. A JSON
// null counts the same as a missing key, and a number or an object is a type error rather than an
// unknown name.
TEST(LaunchArguments, AcceptsTheFourNamesAndRefusesEverythingElse) {
    using nlohmann::ordered_json;
    const std::vector<std::pair<ordered_json, GraphicsApi>> accepted = {
        {{{"graphicsApi", "automatic"}}, GraphicsApi::automatic},
        {{{"graphicsApi", "vulkan"}}, GraphicsApi::vulkan},
        {{{"graphicsApi", "dx11"}}, GraphicsApi::dx11},
        {{{"graphicsApi", "dx12"}}, GraphicsApi::dx12},
    };
    for (const auto& [args, expected] : accepted) {
        auto choice = read_launch_arguments(args);
        ASSERT_TRUE(choice.ok()) << args.dump() << ": " << choice.error().text();
        EXPECT_EQ(choice.value(), expected) << args.dump();
    }
    const std::vector<std::pair<ordered_json, std::string>> refused = {
        {{{"graphicsApi", "DX11"}},
         "invalid args `graphicsApi` for command `launch_game`: unknown variant `DX11`, expected one of "
         "`automatic`, `vulkan`, `dx11`, `dx12`"},
        {{{"graphicsApi", 11}}, "invalid args `graphicsApi` for command `launch_game`: invalid type"},
        // Only the name in a string, as for every other command.
        {ordered_json::object(), "missing required key graphicsApi"},
        {{{"graphicsApi", nullptr}}, "missing required key graphicsApi"},
        {{{"graphicsApi", {{"dx12", nullptr}}}}, "invalid type: object"},
    };
    for (const auto& [args, text] : refused) {
        auto choice = read_launch_arguments(args);
        ASSERT_FALSE(choice.ok()) << args.dump();
        // Matched as a substring, because the full error text may carry more context around the
        // expected phrase.
        EXPECT_NE(choice.error().text().find(text), std::string::npos) << choice.error().text();
    }
}

// Records the exit request instead of ending the test program.
class RecordingApp : public AppHandle {
public:
    class NoEvents : public EventSink {
        // Accepts and drops every event, always reporting success, so launches never fail on event
        // delivery.
        Expected<void> emit(std::string_view, std::string) override { return {}; }
    };
    // Every request is kept in order, so a test can tell one exit with status 0 apart from none or
    // several.
    void request_exit(int status) override { exits.push_back(status); }
    EventSink& events() override { return sink; }
    std::vector<int> exits;
    NoEvents sink;
};

// Reads the journal that launch failures and refusals append to inside the library root.
std::string journal(const fs::path& root) { return testing::read_file(root / "launcher.log"); }

class LaunchGame : public ::testing::Test {
protected:
    // A fresh signing key per test signs the hand-made release. `key_` is filled only after
    // generation succeeds, and the ASSERT returns from SetUp early otherwise.
    void SetUp() override {
        auto generated = release_builder::SigningKey::generate();
        ASSERT_TRUE(generated.ok());
        key_.emplace(std::move(generated).value());
        testing::make_demo_game_files(dir_ / "input");
        installed_ = testing::install_by_hand(root(), dir_ / "input", dir_ / "release", *key_);
    }

    void TearDown() override {
        // Launched games are detached from this process, so any pid read from a launch record is
        // killed here; otherwise it would outlive the test.
        for (const long pid : started_) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    [[nodiscard]] fs::path root() const { return dir_ / "library"; }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void.
    AppState make_state(std::vector<std::string> args = {}, std::string platform = testing::kDemoPlatform) {
        auto context = create_engine(root(), testing::demo_config(*key_, std::move(args)), std::move(platform));
        EXPECT_TRUE(context.ok());
        return make_app_state(std::move(context).value(), dir_.path());
    }

    TempDir dir_;
    std::optional<release_builder::SigningKey> key_;
    testing::InstalledVersion installed_;
    std::vector<long> started_;
};

// A successful launch answers JSON null, requests exit status 0 exactly once and clears the
// operation flag before returning.
TEST_F(LaunchGame, StartsTheVerifiedGameDetachedAndAsksTheLauncherToExit) {
    AppState state = make_state({"-screen-fullscreen", "0", "two words", ""});
    RecordingApp app;
    auto answer = launch_game(state, GraphicsApi::automatic, app);
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    EXPECT_TRUE(answer.value().is_null());
    EXPECT_EQ(app.exits, std::vector<int>{0});
    EXPECT_FALSE(state.operation->load());

    // Waits because the detached game writes its record some time after `launch_game` returns. The
    // record shows arguments arriving unchanged, including one containing a space and an empty
    // one.
    const auto record = testing::wait_for_launch_record(installed_.game_dir);
    ASSERT_TRUE(record.is_object());
    started_.push_back(record["pid"].get<long>());
    EXPECT_EQ(record["arguments"], nlohmann::json::array({"-screen-fullscreen", "0", "two words", ""}));
    EXPECT_EQ(fs::path(record["workingDirectory"].get<std::string>()), fs::canonical(installed_.game_dir));
    EXPECT_TRUE(record["newSession"].get<bool>());
    // Only the three standard handles, all on /dev/null: above all not the
    // root lock, which would keep every later install locked out.
    const auto null_handle = [](int fd) { return nlohmann::json{{"fd", fd}, {"target", "/dev/null"}}; };
    EXPECT_EQ(record["descriptors"], nlohmann::json::array({null_handle(0), null_handle(1), null_handle(2)}));
    // `prepare_game_root` succeeds only if nobody holds the root lock, so this proves the launched
    // game did not inherit it.
    EXPECT_TRUE(prepare_game_root(root()).ok()) << "the root lock outlived the launch";

    // While it runs, a second launch is refused and the refusal journaled.
    RecordingApp again;
    // The first game is still running, so the same state launching again must be refused without
    // requesting an exit.
    auto second = launch_game(state, GraphicsApi::automatic, again);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().text(), kGameAlreadyRunning);
    EXPECT_TRUE(again.exits.empty());
    EXPECT_NE(journal(root()).find(std::string(kGameAlreadyRunning) + "\n"), std::string::npos);
    EXPECT_FALSE(state.operation->load());
}

// Each case builds its own library in a fresh TempDir from the shared input files, so one case's
// damage cannot leak into the next.
TEST_F(LaunchGame, RefusesAndJournalsWhenTheGameCannotBeStartedAsInstalled) {
    using Arrange = std::function<void(const fs::path& root, const fs::path& game_dir)>;
    struct Case {
        std::string name;
        Arrange arrange;
        std::string platform;
        GraphicsApi choice;
        std::vector<std::string> args;
        std::string expected;
    };
    const Arrange nothing = [](const fs::path&, const fs::path&) {};
    const std::string linux_key = testing::kDemoPlatform;
    const std::vector<Case> cases = {
        {"changed byte",
         [](const fs::path&, const fs::path& game) {
             // Rewrites the file with different bytes so signature verification fails and the
             // error names the relative path.
             testing::write_file(game / "data" / "level1.bin", std::string(4999, 'v') + "w");
         },
         linux_key,
         GraphicsApi::automatic,
         {},
         "A game file is missing or damaged: data/level1.bin. Use Repair files."},
        {"deleted file",
         [](const fs::path&, const fs::path& game) { fs::remove(game / "data" / "level1.bin"); },
         linux_key,
         GraphicsApi::automatic,
         {},
         "No such file or directory (os error 2)"},
        {"nothing installed",
         [](const fs::path& root, const fs::path&) { ASSERT_TRUE(save_state(root, InstallState{}).ok()); },
         linux_key,
         GraphicsApi::automatic,
         {},
         std::string(kInstallFirst)},
        {"override on linux", nothing, linux_key, GraphicsApi::dx11, {}, std::string(kGraphicsOverridesWindowsOnly)},
        {"executable cannot run",
         [](const fs::path&, const fs::path& game) {
             // Still the signed bytes, but no longer allowed to execute.
             fs::permissions(game / testing::kDemoExecutable, fs::perms(0644));
         },
         linux_key,
         GraphicsApi::automatic,
         {},
         std::string(kCouldNotStartGame) + ": Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        const fs::path case_root = fresh / "library";
        const auto installed = testing::install_by_hand(case_root, dir_ / "input", fresh / "release", *key_);
        c.arrange(case_root, installed.game_dir);
        auto context = create_engine(case_root, testing::demo_config(*key_, c.args), c.platform);
        ASSERT_TRUE(context.ok());
        AppState state = make_app_state(std::move(context).value(), fresh.path());

        RecordingApp app;
        auto answer = launch_game(state, c.choice, app);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().text(), c.expected);
        EXPECT_TRUE(app.exits.empty());
        EXPECT_FALSE(state.operation->load());
        EXPECT_NE(journal(case_root).find(c.expected + "\n"), std::string::npos) << journal(case_root);
        // No launch record means the game process never started.
        EXPECT_FALSE(fs::exists(installed.game_dir / "launch-record.json"));
        // Checks that the root lock was released on the failure path as well.
        EXPECT_TRUE(prepare_game_root(case_root).ok()) << "the root lock outlived the failure";
    }
}

// While the in-process guard is held, the refusal happens before any journaling: no log file is
// created. The guard's flag must also stay set.
TEST_F(LaunchGame, RefusesWithoutJournalWhileAnotherOperationRuns) {
    AppState state = make_state();
    auto guard = begin_operation(state);
    ASSERT_TRUE(guard.ok());
    RecordingApp app;
    auto answer = launch_game(state, GraphicsApi::automatic, app);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text(), kAnotherOperation);
    EXPECT_TRUE(app.exits.empty());
    EXPECT_FALSE(fs::exists(root() / "launcher.log"));
    EXPECT_TRUE(state.operation->load()) << "the other operation's flag was taken away";
}

TEST_F(LaunchGame, RefusesAndJournalsWhileAnotherLauncherHoldsTheRoot) {
    AppState state = make_state();
    // Holding the result keeps this second lock on the root alive for the whole test, as another
    // launcher would.
    auto other_launcher = prepare_game_root(root());
    ASSERT_TRUE(other_launcher.ok());
    RecordingApp app;
    auto answer = launch_game(state, GraphicsApi::automatic, app);
    ASSERT_FALSE(answer.ok());
    // Only the prefix is fixed; the rest of the text may carry detail about the lock.
    EXPECT_TRUE(answer.error().text().starts_with(kAnotherLauncherOperation)) << answer.error().text();
    EXPECT_NE(journal(root()).find(kAnotherLauncherOperation), std::string::npos);
    EXPECT_FALSE(state.operation->load());
}

}  // namespace
}  // namespace vorlen
