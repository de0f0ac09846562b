/*
 * Exercises the launcher's command table through `dispatch_command` with a fake app, link opener
 * and environment, plus job bodies a test can replace through `services_.jobs`. The Commands
 * fixture builds an engine on a temporary game root and wraps it in the managed state. `start`
 * turns each reply into a future, and `call` waits for it under a hang guard. The tests cover
 * exact name matching, argument and state refusals with fixed texts, and refusals that answer
 * while no pool thread is free. They also cover the exclusive operation and release-check flags,
 * journaling of body failures to `launcher.log`, game link checks and languages read from the
 * environment.
 */
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine_context.h"
#include "engine/install_state.h"
#include "launcher/commands.h"
#include "launcher/operation.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testing::TempDir;

// Long enough that only a hang reaches it; every wait here uses it so a fault fails the test
// instead of blocking forever.
constexpr auto kHangGuard = 120s;
// The pause failure text a test's install body returns; the command's answer carries it after the
// body's context.
constexpr std::string_view kPaused = "Download paused. Verified chunks are saved; choose Resume to continue.";

// What a reply delivered; `ok` says whether `text` is a JSON value or a failure text.
struct Answer {
    bool ok = false;
    std::string text;  // the JSON of the value, or the failure text
};

// Records every event as "name payload" under a lock, since emits may come from pool threads; it
// never fails.
class RecordingEvents final : public EventSink {
public:
    Expected<void> emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex);
        seen.emplace_back(std::string(event) + " " + payload);
        return {};
    }
    std::mutex mutex;
    std::vector<std::string> seen;
};

// Gives commands the recording sink; exit requests are ignored.
class FakeApp final : public AppHandle {
public:
    void request_exit(int) override {}
    EventSink& events() override { return events_; }
    RecordingEvents events_;
};

// Records the addresses it is asked to open instead of opening them; it has no lock, so tests read
// it only after the call has answered.
class RecordingOpener final : public LinkOpener {
public:
    Expected<void> open(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    std::vector<std::string> opened;
};

// A gate an install stand-in waits at until the test opens it.
class Gate {
public:
    // Lets every waiter pass, now and later; an opened gate stays open.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Counts the arrival before waiting so wait_arrived can see that a body reached the gate; a
    // waiter gives up after the hang guard even if the gate stays shut.
    void arrive_and_wait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait_for(lock, kHangGuard, [this] { return open_; });
    }
    // True once `count` arrivals have happened, false if the hang guard passes first.
    bool wait_arrived(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return arrived_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
};

// Returns the newest journal line's text after its first "} ", or the whole line if it has none; a
// journal ending "{...} Download stopped.: x\n" gives "Download stopped.: x", and an empty journal
// gives an empty text.
std::string last_journal_text(const std::filesystem::path& root) {
    const std::string journal = testing::read_file(root / "launcher.log");
    if (journal.empty()) return {};
    const auto end = journal.size() - 1;  // the final line feed
    // Searching from end - 1 skips the final line feed so the one before it is found; with a
    // single line the search gives npos and the line starts at 0.
    const auto start = journal.rfind('\n', end - 1);
    const std::string line =
        journal.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
    const auto text = line.find("} ");
    return text == std::string::npos ? line : line.substr(text + 2);
}

// Each test gets a fresh temporary folder with the game root at data/library and services wired to
// the fakes.
class Commands : public ::testing::Test {
protected:
    // The environment lookup reads environment_ on each call, so a test can change the variables
    // between calls.
    Commands() : pool_(kPoolThreads) {
        data_dir_ = dir_ / "data";
        root_ = data_dir_ / "library";
        std::filesystem::create_directories(root_);
        make_state(root_);
        services_.app = app_;
        services_.pool = &pool_;
        services_.update_tasks = &update_tasks_;
        services_.opener = &opener_;
        services_.environment = [this](const std::string& name) -> std::optional<std::string> {
            auto found = environment_.find(name);
            if (found == environment_.end()) return std::nullopt;
            return found->second;
        };
    }

    // Replaces the managed state with one whose engine uses `root`, and points services_ at it so
    // later calls see the new root; links default to none.
    void make_state(const std::filesystem::path& root, GameLinks links = {}) {
        LauncherConfig config{"maravelvorlen", "stable", "https://127.0.0.1:1/game/", std::string(64, 'a'), {}, {}};
        auto context = create_engine(root, config, "linux-x86_64");
        ASSERT_TRUE(context.ok()) << context.error().text();
        managed_ = std::make_shared<ManagedState>(
            ManagedState{std::move(links), std::nullopt, make_app_state(std::move(*context), data_dir_), std::nullopt});
        services_.managed = managed_;
    }

    // Starts a call; its answer arrives through the future.
    std::future<Answer> start(const std::string& name, json args = json::object(), bool* handled = nullptr) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        // Each reply fulfils its own promise, so several calls can be outstanding at once.
        Reply reply([promise](bool ok, std::string text) { promise->set_value(Answer{ok, std::move(text)}); });
        // `handled` reports whether the name was found in the command table.
        const bool known = dispatch_command(CommandCall{name, std::move(args), reply}, services_);
        if (handled) *handled = known;
        // An unknown name leaves the reply unanswered; its last copy going
        // answers "The command ended without an answer.".
        return future;
    }

    Answer call(const std::string& name, json args = json::object()) {
        auto future = start(name, std::move(args));
        // On a timeout it records a failure and returns an empty, not-ok answer rather than
        // blocking on get.
        if (future.wait_for(kHangGuard) != std::future_status::ready) {
            ADD_FAILURE() << name << " never answered";
            return {};
        }
        return future.get();
    }

    TempDir dir_;
    std::filesystem::path data_dir_;
    std::filesystem::path root_;
    std::shared_ptr<FakeApp> app_ = std::make_shared<FakeApp>();
    RecordingOpener opener_;
    std::map<std::string, std::string> environment_;
    std::shared_ptr<ManagedState> managed_;
    CommandServices services_;
    // Eight threads; one test fills all of them to show which commands answer without a free
    // thread.
    static constexpr std::size_t kPoolThreads = 8;
    // Last: joined before anything their jobs use goes.
    BlockingPool pool_;
    // A separate two-thread pool for launcher updates, so those commands answer even while pool_
    // is full.
    BlockingPool update_tasks_{2, "launcher-update"};
};

TEST_F(Commands, NamesMatchExactlyAndUnfinishedCommandsSaySo) {
    // Each of the eleven names must dispatch and answer; the near misses below must not dispatch.
    const std::vector<std::string> names = {"get_status",     "check_release",         "install_game",
                                            "pause_download", "launch_game",           "change_install_folder",
                                            "get_news",       "check_launcher_update", "install_launcher_update",
                                            "open_game_link", "get_system_languages"};
    // The table must have exactly as many entries as listed, so a new command fails here until it
    // is named.
    ASSERT_EQ(launcher_commands().size(), names.size());
    for (const auto& name : names) {
        bool handled = false;
        auto future = start(name, json::object(), &handled);
        EXPECT_TRUE(handled) << name;
        ASSERT_EQ(future.wait_for(kHangGuard), std::future_status::ready) << name;
    }
    // FakeApp does not override folder_picker; with it this command answers kCommandNotAvailable.
    auto unfinished = call("change_install_folder", json{{"title", "t"}});
    EXPECT_FALSE(unfinished.ok);
    EXPECT_EQ(unfinished.text, kCommandNotAvailable);

    // Arguments are read before anything starts.
    auto bad_choice = call("launch_game", json{{"graphicsApi", "opengl"}});
    EXPECT_FALSE(bad_choice.ok);
    EXPECT_THAT(bad_choice.text, ::testing::StartsWith("invalid args `graphicsApi` for command `launch_game`"));
    auto no_version = call("install_launcher_update", json::object());
    EXPECT_FALSE(no_version.ok);
    EXPECT_EQ(no_version.text, missing_argument_text("install_launcher_update", "version"));
    // Each near miss differs from a real name by case, a space, a letter, a line feed or length,
    // or is empty; none may be handled.
    for (const std::string near :
         {"Get_status", "get_status ", "get_statu", "get_statuss", "", "get", "GET_STATUS", "open_game_link\n"}) {
        bool handled = true;
        // get() returns only because the unanswered reply's last copy is dropped, which answers
        // with the fallback text.
        auto answer = start(near, json::object(), &handled).get();
        EXPECT_FALSE(handled) << near;
        EXPECT_EQ(answer.text, "The command ended without an answer.") << near;
    }
}

TEST_F(Commands, UnreadableArgumentsAndStateAreRefusedBeforeAnythingRuns) {
    // A link is configured, so each refusal below comes from the arguments and not from a missing
    // entry.
    managed_->links.table = std::map<LinkKey, std::optional<std::string>>{{LinkKey::shop, "https://example.com/"}};
    struct Case {
        json args;
        std::string text;
    } cases[] = {
        {json::object(),
         "invalid args `key` for command `open_game_link`: command open_game_link missing required key key"},
        {json{{"key", nullptr}},
         "invalid args `key` for command `open_game_link`: command open_game_link missing required key key"},
        {json{{"key", "Shop"}},
         "invalid args `key` for command `open_game_link`: unknown variant `Shop`, expected one of `shop`, `website`, "
         "`discord`"},
        {json{{"key", 5}}, "invalid args `key` for command `open_game_link`: "},
    };
    // Only the prefix is compared, since the text for a number key goes on past the colon.
    for (const auto& c : cases) {
        auto answer = call("open_game_link", c.args);
        EXPECT_FALSE(answer.ok) << c.args.dump();
        EXPECT_EQ(answer.text.substr(0, c.text.size()), c.text) << c.args.dump();
    }
    EXPECT_TRUE(opener_.opened.empty());

    // Before the setup step nothing is registered; no command body runs.
    services_.managed = nullptr;
    auto answer = call("get_status");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text,
              "state not managed for field `state` on command `get_status`. You must call `.manage()` before using "
              "this command");
    EXPECT_FALSE(std::filesystem::exists(root_ / "launcher.log"));
}

TEST_F(Commands, EveryArgumentIsRefusedInTheSameShapesWithTheSameTexts) {
    struct Argument {
        std::string command;
        std::string key;
        std::string expected;  // what the invalid-type text says was wanted
    };
    // Four commands with one argument each are fed the same seven bad shapes; the texts differ
    // only in command, key and expected type.
    const Argument arguments[] = {
        {"launch_game", "graphicsApi", "one of `automatic`, `vulkan`, `dx11`, `dx12`"},
        {"open_game_link", "key", "one of `shop`, `website`, `discord`"},
        {"change_install_folder", "title", "a string"},
        {"install_launcher_update", "version", "a string"},
    };
    for (const auto& argument : arguments) {
        const auto invalid = [&](const std::string& reason) {
            return invalid_argument_text(argument.command, argument.key, reason);
        };
        // A non-object argument list, a missing key and a null key are refused before any type
        // check; null counts as missing.
        const std::pair<json, std::string> cases[] = {
            {json::array({"vulkan"}), invalid("the arguments are not an object")},
            {json::object(), missing_argument_text(argument.command, argument.key)},
            {json{{argument.key, nullptr}}, missing_argument_text(argument.command, argument.key)},
            {json{{argument.key, 5}}, invalid("invalid type: number, expected " + argument.expected)},
            {json{{argument.key, true}}, invalid("invalid type: boolean, expected " + argument.expected)},
            {json{{argument.key, json{{"vulkan", nullptr}}}},
             invalid("invalid type: object, expected " + argument.expected)},
            {json{{argument.key, json::array({"shop"})}},
             invalid("invalid type: array, expected " + argument.expected)},
        };
        for (const auto& [args, text] : cases) {
            SCOPED_TRACE(argument.command + " " + args.dump());
            auto answer = call(argument.command, args);
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.text, text);
        }
    }
    EXPECT_TRUE(opener_.opened.empty());
    EXPECT_FALSE(std::filesystem::exists(root_ / "launcher.log"));
}

TEST_F(Commands, RefusalsAnswerAtOnceWhileEveryPoolThreadIsBusy) {
    // Every pool thread runs a long body (a download, an open folder picker).
    // Shared with the bodies: they may still be leaving the gate when the
    // test ends, since nothing waits for them.
    auto bodies = std::make_shared<Gate>();
    // Parks a body at the gate on every thread of pool_, so any answer that arrives now came
    // without a pool thread.
    for (std::size_t i = 0; i < kPoolThreads; ++i) pool_.submit([bodies] { bodies->arrive_and_wait(); });
    ASSERT_TRUE(bodies->wait_arrived(kPoolThreads));
    struct Case {
        std::string name;
        json args;
        std::string refusal;
    };
    // Each guarded command is refused while the operation is held, before any body is queued.
    const std::vector<Case> operation_running = {
        {"check_release", json::object(), std::string(kAnotherOperation)},
        {"install_game", json::object(), std::string(kAnotherOperation)},
        {"launch_game", json{{"graphicsApi", "automatic"}}, std::string(kAnotherOperation)},
        {"install_launcher_update", json{{"version", "0.2.0"}}, std::string(kAnotherOperation)},
    };
    const auto answered_in_time = [this](const Case& c) {
        auto future = start(c.name, c.args);
        // Well below the time any queued body could take: none can run.
        if (future.wait_for(10s) != std::future_status::ready)
            return Answer{false, "(no answer while the pool is busy)"};
        return future.get();
    };
    {
        // `held` gives the operation back when the block closes.
        auto held = begin_operation(managed_->app);
        ASSERT_TRUE(held.ok());
        for (const auto& c : operation_running) {
            SCOPED_TRACE(c.name);
            const Answer answer = answered_in_time(c);
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.text, c.refusal);
        }
    }
    // Setting the flag directly makes the next check find one already running; it is cleared after
    // each check so the next starts clean.
    managed_->app.release_check->store(true);
    const Answer second_check = answered_in_time({"check_release", json::object(), ""});
    EXPECT_EQ(second_check.text, kAnotherUpdateCheck);
    managed_->app.release_check->store(false);
    managed_->app.launcher_update_check->store(true);
    const Answer second_update_check = answered_in_time({"check_launcher_update", json::object(), ""});
    EXPECT_EQ(second_update_check.text, "Another launcher update check is already running.");
    managed_->app.launcher_update_check->store(false);

    // The launcher-update commands do their work on threads of their own.
    const Answer update_check = answered_in_time({"check_launcher_update", json::object(), ""});
    EXPECT_EQ(update_check.text, "Launcher updates are not configured in this build.");
    EXPECT_FALSE(managed_->app.launcher_update_check->load());
    const Answer update_install = answered_in_time({"install_launcher_update", json{{"version", "0.2.0"}}, ""});
    EXPECT_EQ(update_install.text, "Launcher updates are not configured.");
    EXPECT_FALSE(managed_->app.operation->load());

    // A guarded body that passed its guards waits for a thread and then runs.
    auto queued = start("install_game");
    EXPECT_TRUE(managed_->app.operation->load());
    EXPECT_EQ(queued.wait_for(200ms), std::future_status::timeout);
    bodies->open();
    ASSERT_EQ(queued.wait_for(kHangGuard), std::future_status::ready);
    // With no run_install set, the body answers kCommandNotAvailable and still gives the operation
    // back.
    EXPECT_EQ(queued.get().text, kCommandNotAvailable);
    EXPECT_FALSE(managed_->app.operation->load());
    EXPECT_FALSE(std::filesystem::exists(root_ / "launcher.log"));
}

TEST_F(Commands, GetStatusAnswersTheRecordAndJournalsOnlyBodyFailures) {
    auto answer = call("get_status");
    ASSERT_TRUE(answer.ok) << answer.text;
    // The status record has a fixed field order; nothing is installed, so `installed` is null.
    EXPECT_EQ(answer.text, R"({"installed":null,"installPath":")" + root_.string() +
                               R"(","configured":true,"platform":"linux-x86_64","running":false})");

    // A damaged state file: the answered text is the journal's newest line.
    testing::write_file(root_ / "state.json", "{\"current\": nul");
    answer = call("get_status");
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.text.rfind(kStateDamaged, 0), 0u) << answer.text;
    EXPECT_EQ(last_journal_text(root_), answer.text);

    // A chosen game folder that has gone is refused, naming the folder the
    // page can no longer learn from a status, and nothing is written there
    // (or anywhere).
    const auto chosen = dir_ / "elsewhere" / "maravelvorlen";
    // The new root's parent `elsewhere` does not exist.
    make_state(chosen);
    // All four commands refuse with the same text naming the folder, and none creates it or keeps
    // the operation.
    for (const std::string name : {"get_status", "install_game", "check_release", "pause_download"}) {
        answer = call(name);
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.text, std::string(kGameFolderUnavailable) + ": " + chosen.string()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
    EXPECT_FALSE(managed_->app.operation->load());
}

TEST_F(Commands, OneInstallAtATimeAndItsFailureIsJournaledAsAnswered) {
    Gate gate;
    // The body emits one progress event, then parks at the gate so the test can try other commands
    // while it runs.
    services_.jobs.run_install = [&gate](const EngineContext& context, EventSink& events) -> Expected<Status> {
        (void)events.emit("install-progress", "{\"phase\":\"checking\"}");
        gate.arrive_and_wait();
        return Status{"1.0.0", context.root.string(), true, context.platform, false};
    };
    auto first = start("install_game");
    ASSERT_TRUE(gate.wait_arrived(1));
    // A second install and a release check both meet the held operation.
    auto second = call("install_game");
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.text, kAnotherOperation);
    auto check = call("check_release");
    EXPECT_EQ(check.text, kAnotherOperation);
    // Status keeps answering while the install runs.
    EXPECT_TRUE(call("get_status").ok);
    gate.open();
    ASSERT_EQ(first.wait_for(kHangGuard), std::future_status::ready);
    auto done = first.get();
    ASSERT_TRUE(done.ok) << done.text;
    EXPECT_EQ(json::parse(done.text)["installed"], "1.0.0");
    // Exactly the one event the body emitted reached the sink.
    EXPECT_EQ(app_->events_.seen, std::vector<std::string>{"install-progress {\"phase\":\"checking\"}"});
    EXPECT_FALSE(managed_->app.operation->load());
    // A successful install writes no journal line.
    EXPECT_FALSE(std::filesystem::exists(root_ / "launcher.log"));

    // A pause reaches the running job through the shared flag; its failure is
    // journaled once, answered with the same text, and the next install is
    // accepted at once and starts unpaused.
    std::atomic<bool> started_paused{true};
    Gate started;
    started.open();
    // Records whether it started paused, then polls the shared paused flag every 5 ms until a
    // pause arrives or the hang guard passes.
    services_.jobs.run_install = [&](const EngineContext& context, EventSink&) -> Expected<Status> {
        started_paused = context.paused->load();
        started.arrive_and_wait();
        const auto limit = std::chrono::steady_clock::now() + kHangGuard;
        while (!context.paused->load() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
        // with_context puts the context first, joined by ": ", as the expected answer shows.
        return Error(std::string(kPaused)).with_context("Download stopped.");
    };
    // A pause with nothing running answers ok; the next install must still start unpaused.
    ASSERT_TRUE(call("pause_download").ok);  // with nothing running: no lasting effect
    auto paused = start("install_game");
    ASSERT_TRUE(started.wait_arrived(1));
    ASSERT_EQ(call("pause_download").text, "null");
    ASSERT_EQ(paused.wait_for(kHangGuard), std::future_status::ready);
    auto answer = paused.get();
    // The earlier pause did not carry over to this install.
    EXPECT_FALSE(started_paused);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Download stopped.: " + std::string(kPaused));
    EXPECT_EQ(last_journal_text(root_), answer.text);
    EXPECT_FALSE(managed_->app.operation->load());
}

TEST_F(Commands, AnInstallBodyThatThrowsStillEndsTheOperation) {
    services_.jobs.run_install = [](const EngineContext&, EventSink&) -> Expected<Status> {
        throw std::runtime_error("boom");
    };
    auto answer = call("install_game");
    EXPECT_FALSE(answer.ok);
    // An exception from the body becomes a failure text quoting its message, and the operation
    // flag is still cleared.
    EXPECT_EQ(answer.text, "task panicked with message \"boom\"");
    EXPECT_FALSE(managed_->app.operation->load());
}

TEST_F(Commands, ReleaseCheckIsExclusiveJournalsItsFailureAndGivesItsFlagBack) {
    services_.jobs.check_release = [](const EngineContext&) -> Expected<ReleaseCheck> {
        // Six fields in order: version, sequence, notes, total bytes, download bytes and whether
        // an update is available, matching the answer's keys below.
        return ReleaseCheck{"1.2.0", 7, "Notes", 300, 170, true};
    };
    auto answer = call("check_release");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(
        answer.text,
        R"({"version":"1.2.0","sequence":7,"notes":"Notes","totalBytes":300,"downloadBytes":170,"updateAvailable":true})");

    // A second check while one runs is refused; after a failure the flag is
    // back and the failure is the journal's newest line.
    Gate gate;
    services_.jobs.check_release = [&gate](const EngineContext&) -> Expected<ReleaseCheck> {
        gate.arrive_and_wait();
        return Error("operation timed out").with_context("The release server could not be reached.");
    };
    auto running = start("check_release");
    ASSERT_TRUE(gate.wait_arrived(1));
    // A concurrent check is refused with kAnotherUpdateCheck rather than kAnotherOperation.
    EXPECT_EQ(call("check_release").text, kAnotherUpdateCheck);
    gate.open();
    ASSERT_EQ(running.wait_for(kHangGuard), std::future_status::ready);
    answer = running.get();
    EXPECT_EQ(answer.text, "The release server could not be reached.: operation timed out");
    EXPECT_EQ(last_journal_text(root_), answer.text);
    EXPECT_FALSE(managed_->app.release_check->load());
    // A repeat check runs again and fails with the same text, showing the flag was given back.
    EXPECT_EQ(call("check_release").text, answer.text);
}

TEST_F(Commands, GameLinksOpenOnlyWellFormedHttpsAddresses) {
    struct Case {
        // Where an address is opened it has been normalised: scheme and host lowered and a bare
        // host given a "/" path, while path, query and fragment are kept. Whitespace and other
        // characters around or inside the address are refused, not trimmed.
        std::optional<std::string> link;
        std::string answer;  // the address opened, or the refusal
    } cases[] = {
        {"https://maravelvorlen.example/", "https://maravelvorlen.example/"},
        {"https://maravelvorlen.example", "https://maravelvorlen.example/"},
        {"HTTPS://Maravelvorlen.Example/News?a=1#top", "https://maravelvorlen.example/News?a=1#top"},
        {std::nullopt, "This game link is not configured."},
        {"http://maravelvorlen.example/", "Game links must use HTTPS without credentials."},
        {"https://user@maravelvorlen.example/", "Game links must use HTTPS without credentials."},
        {"https://:secret@maravelvorlen.example/", "Game links must use HTTPS without credentials."},
        {"file:///etc/passwd", "Game links must use HTTPS without credentials."},
        {"maravelvorlen.example", "Invalid game link."},
        {" https://maravelvorlen.example/", "Invalid game link."},
        {"https://maravelvorlen.example/\n", "Invalid game link."},
        {"https://maravel vorlen.example/", "Invalid game link."},
        {"https://maravelvorlen.example/\t", "Invalid game link."},
        {"https://maravelvorlen.example/\xC2\xA0", "Invalid game link."},
        {"https://maravelvorlen.example/\xE3\x80\x80", "Invalid game link."},
        {"https://", "Invalid game link."},
    };
    for (const auto& c : cases) {
        opener_.opened.clear();
        // Each case puts its link under discord alone.
        managed_->links.table = std::map<LinkKey, std::optional<std::string>>{{LinkKey::discord, c.link}};
        auto answer = call("open_game_link", json{{"key", "discord"}});
        const std::string label = c.link.value_or("(null)");
        // On success the answer is null and exactly one address was opened.
        if (answer.ok) {
            EXPECT_EQ(answer.text, "null") << label;
            ASSERT_EQ(opener_.opened.size(), 1u) << label;
            EXPECT_EQ(opener_.opened[0], c.answer) << label;
        } else {
            EXPECT_EQ(answer.text, c.answer) << label;
            EXPECT_TRUE(opener_.opened.empty()) << label;
        }
    }
    // No table at all, or no entry for the key.
    managed_->links.table.reset();
    EXPECT_EQ(call("open_game_link", json{{"key", "shop"}}).text, "This game link is not configured.");
    managed_->links.table = std::map<LinkKey, std::optional<std::string>>{};
    EXPECT_EQ(call("open_game_link", json{{"key", "website"}}).text, "This game link is not configured.");
    EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(Commands, SystemLanguagesComeFromTheEnvironment) {
    // As the cases show, LC_ALL outranks LANG and LANGUAGE's colon-separated list is used over
    // LANG. The encoding and "@" modifier are dropped, "_" becomes "-", and "C" or an empty
    // environment gives an empty list.
    struct Case {
        std::map<std::string, std::string> environment;
        std::string answer;
    } cases[] = {
        {{}, "[]"},
        {{{"LANG", "de_AT.UTF-8@euro"}}, R"(["de-AT"])"},
        {{{"LANG", "C"}}, "[]"},
        {{{"LANGUAGE", "pt_BR:en_US"}, {"LANG", "fr_FR.UTF-8"}}, R"(["pt-BR","en-US"])"},
        {{{"LC_ALL", "tr_TR.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, R"(["tr-TR"])"},
    };
    for (const auto& c : cases) {
        environment_ = c.environment;
        auto answer = call("get_system_languages");
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.text, c.answer);
    }
}

}  // namespace
}  // namespace vorlen
