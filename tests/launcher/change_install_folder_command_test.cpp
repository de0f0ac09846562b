/*
 * Drives the `change_install_folder` command through `dispatch_command` as the page would, with a
 * folder picker whose answer the test sets. FolderCommand builds an engine on a given game root
 * and wraps it in the managed state and command services. It then turns the command's asynchronous
 * reply into a returned pair through a promise. The tests check three things: argument and
 * operation guards refuse before the picker opens, a cancel answers `null` without keeping the
 * operation, and a chosen folder answers the status plus an `outcome` field.
 */
#include <chrono>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "launcher/commands.h"
#include "launcher/operation.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Cancels, unless told what the player picks.
class ScriptedPicker final : public FolderPicker {
public:
    // Records each title it is shown and returns `answer`, which stays empty, a cancel, unless a
    // test sets it; the lock guards `titles` against calls from other threads.
    Expected<std::optional<std::filesystem::path>> pick_folder(const std::string& title,
                                                               const std::filesystem::path&) override {
        std::lock_guard lock(mutex);
        titles.push_back(title);
        return answer;
    }
    std::mutex mutex;
    std::vector<std::string> titles;
    std::optional<std::filesystem::path> answer;
};

// Hands the command a recording event sink and the scripted picker; exit requests are ignored.
class PickerApp final : public AppHandle {
public:
    void request_exit(int) override {}
    EventSink& events() override { return sink; }
    FolderPicker* folder_picker() override { return &picker; }
    testing::RecordingEventSink sink;
    ScriptedPicker picker;
};

// The command as the page calls it, on a launcher whose game root is `root`.
class FolderCommand {
public:
    // The engine is created for the linux-x86_64 platform, which the status answer repeats, and
    // `data_dir` becomes the launcher's data folder in the managed state.
    FolderCommand(const std::filesystem::path& data_dir, const std::filesystem::path& root) {
        LauncherConfig config{"maravelvorlen", "stable", "https://127.0.0.1:1/game/", std::string(64, 'a'), {}, {}};
        auto context = create_engine(root, config, "linux-x86_64");
        EXPECT_TRUE(context.ok());
        managed = std::make_shared<const ManagedState>(
            ManagedState{{}, std::nullopt, make_app_state(std::move(*context), data_dir), std::nullopt});
        services.app = app;
        services.pool = &pool;
        services.managed = managed;
    }

    // The reply fulfils a shared promise, so the answer may arrive on a pool thread after dispatch
    // returns; the 120-second wait turns a command that never answers into a failure rather than a
    // hang.
    std::pair<bool, std::string> call(json args) {
        auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto future = promise->get_future();
        Reply reply([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
        EXPECT_TRUE(dispatch_command(CommandCall{"change_install_folder", std::move(args), reply}, services));
        EXPECT_EQ(future.wait_for(120s), std::future_status::ready);
        return future.get();
    }

    std::shared_ptr<const ManagedState> managed;
    std::shared_ptr<PickerApp> app = std::make_shared<PickerApp>();
    // Two threads run the command's body.
    BlockingPool pool{2};
    CommandServices services;
};

TEST(ChangeInstallFolderCommand, ReadsItsTitleTakesTheOperationAndAnswersACancelWithNull) {
    testing::TempDir dir;
    const auto root = dir / "library";
    std::filesystem::create_directories(root);
    FolderCommand command(dir.path(), root);
    const auto& managed = command.managed;
    const auto& app = command.app;
    const auto call = [&](json args) { return command.call(std::move(args)); };

    // A missing title and a title of the wrong type are refused with the shared argument texts.
    EXPECT_EQ(call(json::object()), std::make_pair(false, missing_argument_text("change_install_folder", "title")));
    EXPECT_EQ(call(json{{"title", 3}}).second,
              invalid_argument_text("change_install_folder", "title", "invalid type: number, expected a string"));
    {
        // While another operation is held the command is refused with kAnotherOperation; `other`
        // gives the operation back when the block closes.
        auto other = begin_operation(managed->app);
        ASSERT_TRUE(other.ok());
        EXPECT_EQ(call(json{{"title", "Pick"}}), std::make_pair(false, std::string(kAnotherOperation)));
    }
    // None of the three refusals may have reached the picker.
    EXPECT_TRUE(app->picker.titles.empty()) << "the picker opened before the guards passed";

    // The picker's empty answer is a cancel, answered with JSON null.
    EXPECT_EQ(call(json{{"title", "Pick a folder"}}), std::make_pair(true, std::string("null")));
    EXPECT_EQ(app->picker.titles, std::vector<std::string>{"Pick a folder"});
    // After a cancel the operation flag is given back and no journal file appears in the root.
    EXPECT_FALSE(managed->app.operation->load());
    EXPECT_FALSE(std::filesystem::exists(root / "launcher.log"));
}

// The status every status command answers, then what the change did: the
// page's notice depends on it.
TEST(ChangeInstallFolderCommand, AnswersTheStatusThenWhatTheChangeDid) {
    testing::TempDir dir;
    struct Case {
        std::string name;
        std::filesystem::path root;
        std::string outcome;
    };
    // The first makes the game folder that the second starts from.
    const Case cases[] = {
        {"a new folder for one that has gone", dir / "unplugged" / "maravelvorlen", "created"},
        {"the folder that already holds the root", dir / "games" / "maravelvorlen", "unchanged"},
    };
    // The picked folder `games` exists for both cases; the game root becomes the game's id folder
    // inside it, as the expected installPath shows.
    std::filesystem::create_directories(dir / "games");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderCommand command(dir / "data", c.root);
        // In the first case the root moves from a folder that does not exist to a new one; the
        // second case starts from the folder the first created, so nothing changes.
        command.app->picker.answer = dir / "games";
        const auto answer = command.call(json{{"title", "Pick"}});
        ASSERT_TRUE(answer.first) << answer.second;
        // The status fields come first, in get_status's order, with `outcome` appended last.
        EXPECT_EQ(answer.second, R"({"installed":null,"installPath":")" + (dir / "games" / "maravelvorlen").string() +
                                     R"(","configured":true,"platform":"linux-x86_64","running":false,"outcome":")" +
                                     c.outcome + R"("})");
    }
}

}  // namespace
}  // namespace vorlen
