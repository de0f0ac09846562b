#include "library/game_folder_change.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/atomic_save.h"
#include "engine/error_journal.h"
#include "engine/game_root.h"
#include "engine/install_state.h"
#include "engine/path_safety.h"
#include "launcher/launch_game.h"
#include "launcher/operation.h"
#include "library/game_file_copy.h"
#include "library/game_folder_takeover.h"
#include "library/location_file.h"
#include "library/move_folder.h"
#include "platform/detached_process.h"
#include "platform/file_sync.h"
#include "support/fuse_mount.h"
#include "support/installed_game.h"
#include "support/recording_event_sink.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using PickResult = Expected<std::optional<fs::path>>;

constexpr const char* kGameId = "maravelvorlen";
constexpr const char* kTitle = "Choose a folder for the game";

// Answers as the player would; `while_open` runs while the picker "shows".
class ScriptedPicker final : public FolderPicker {
public:
    PickResult pick_folder(const std::string& title, const fs::path& start_folder) override {
        titles.push_back(title);
        start_folders.push_back(start_folder);
        if (while_open) while_open();
        return answer;
    }
    PickResult answer = std::optional<fs::path>();
    std::function<void()> while_open;
    std::vector<std::string> titles;
    std::vector<fs::path> start_folders;
};

class TestApp final : public AppHandle, private EventSink {
public:
    void request_exit(int status) override { exits.push_back(status); }
    EventSink& events() override { return *this; }
    FolderPicker* folder_picker() override { return &picker; }
    std::vector<int> exits;
    testing::RecordingEventSink sink;
    ScriptedPicker picker;
    // Runs after each event with every progress event so far.
    std::function<void(const std::vector<testing::RecordedProgress>& so_far)> after_event;

private:
    Expected<void> emit(std::string_view event, std::string payload) override {
        auto emitted = sink.emit(event, std::move(payload));
        if (after_event) after_event(sink.progress());
        return emitted;
    }
};

// Every file under `folder` with its content and permission bits, but for
// the record a started demo game leaves beside itself.
std::map<std::string, std::string> snapshot_files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "launch-record.json") continue;
        const auto perms = static_cast<unsigned>(fs::status(entry.path()).permissions());
        files[fs::relative(entry.path(), folder).string()] =
            std::to_string(perms) + " " + testing::read_file(entry.path());
    }
    return files;
}

// Every entry under `folder`: files with their bits and content, folders
// and links with theirs, so that a new, changed or removed entry shows.
std::map<std::string, std::string> whole_tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto status = fs::symlink_status(entry.path());
        std::string what = std::to_string(static_cast<unsigned>(status.permissions()));
        if (fs::is_symlink(status)) what += " link " + fs::read_symlink(entry.path()).string();
        if (fs::is_directory(status)) what += " folder";
        if (fs::is_regular_file(status)) what += " " + testing::read_file(entry.path());
        tree[fs::relative(entry.path(), folder).string()] = what;
    }
    return tree;
}

std::vector<std::string> move_folders_in(const fs::path& parent) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kMoveFolderPrefix)) found.push_back(name);
    }
    return found;
}

std::string last_journal_text(const fs::path& root) {
    std::string journal = testing::read_file(root / "launcher.log");
    if (journal.empty()) return {};
    journal.pop_back();
    const auto start = journal.rfind('\n');
    const std::string line = journal.substr(start == std::string::npos ? 0 : start + 1);
    return line.substr(line.find("} ") + 2);
}

fs::perms perms_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// A player's data folder whose default game root holds the demo game.
// Public: the tables' cases arrange through it.
class GameFolderChange : public ::testing::Test {
public:
    void SetUp() override {
        auto generated = release_builder::SigningKey::generate();
        ASSERT_TRUE(generated.ok());
        key_.emplace(std::move(generated).value());
        testing::make_demo_game_files(dir_ / "input");
        fs::create_directories(parent());
    }

    void TearDown() override {
        for (const pid_t pid : started_) {
            ::kill(pid, SIGKILL);
            platform::wait_for_exit(pid);
        }
    }

    [[nodiscard]] fs::path data_dir() const { return dir_ / "data"; }
    [[nodiscard]] fs::path default_root() const { return data_dir() / "library"; }
    [[nodiscard]] fs::path parent() const { return dir_ / "games"; }
    [[nodiscard]] fs::path destination() const { return fs::canonical(parent()) / kGameId; }

    testing::InstalledVersion install(const fs::path& root) {
        return testing::install_by_hand(root, dir_ / "input", dir_ / ("release-" + std::to_string(++releases_)), *key_);
    }

    AppState make_state(const fs::path& root) {
        auto context = create_engine(root, testing::demo_config(*key_), testing::kDemoPlatform);
        EXPECT_TRUE(context.ok());
        return make_app_state(std::move(context).value(), data_dir());
    }

    // The command's work: takes the operation and the snapshot, then the change.
    Expected<std::optional<FolderChangeAnswer>> change(AppState& state, TestApp& app,
                                                       platform::FreeSpaceQuery free_space = {},
                                                       platform::FolderSync sync_folder = {}) {
        auto guard = begin_operation_on_any_root(state);
        if (!guard.ok()) return std::move(guard).error();
        auto snapshot = snapshot_context_of_any_root(state);
        if (!snapshot.ok()) return std::move(snapshot).error();
        FolderChangeWork work{std::shared_ptr<AppHandle>(&app, [](AppHandle*) {}),
                              std::move(snapshot).value(),
                              state.data_dir,
                              std::move(guard).value(),
                              state.context,
                              kTitle,
                              engine_client_settings(),
                              free_space ? std::move(free_space) : exactly_enough_space(),
                              std::move(sync_folder),
                              stop_};
        return copy_game_folder(std::move(work));
    }

    // Reports exactly what the installed version plus the margin needs.
    platform::FreeSpaceQuery exactly_enough_space(std::uint64_t short_by = 0) {
        return [this, short_by](const fs::path& folder) -> Expected<std::uint64_t> {
            queried_.push_back(folder);
            return needed_ + kMoveSpaceMargin - short_by;
        };
    }

    // A game root as an earlier change leaves it behind: the whole old
    // root, installed game and all, under `folder`.
    fs::path keep_old_root(const fs::path& folder) {
        const fs::path kept = folder / kGameId;
        install(kept);
        EXPECT_TRUE(prepare_game_root(kept).ok());
        return kept;
    }

    // The game installed in `old_root` is copied out to parent(), where the
    // launcher can work, and nothing under `watched` (the old root as its
    // file system holds it) changes.
    void expect_copied_out_untouched(const fs::path& old_root, const fs::path& watched,
                                     const testing::InstalledVersion& installed) {
        const auto before = whole_tree(watched);
        const fs::path version = fs::path("versions") / installed.directory;
        // A file's bits travel with it; the stored manifest is written anew.
        const auto game = snapshot_files(old_root / version / "game");
        AppState state = make_state(old_root);
        TestApp app;
        app.picker.answer = std::optional<fs::path>(parent());
        auto answer = change(state, app);
        ASSERT_TRUE(answer.ok()) << answer.error().text();
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ((*answer)->installed, std::optional<std::string>("1.0.0"));
        EXPECT_EQ(fs::path((*answer)->install_path), destination());
        EXPECT_EQ(current_root(state), destination());
        EXPECT_EQ(testing::read_file(data_dir() / "library-location.json"), *write_location_json(destination()));
        EXPECT_TRUE(snapshot_files(destination() / version / "game") == game) << "the copy differs";
        EXPECT_EQ(testing::read_file(destination() / version / "manifest.json"),
                  testing::read_file(old_root / version / "manifest.json"));
        EXPECT_EQ(app.sink.progress().back().progress.completed, needed_);
        EXPECT_FALSE(state.operation->load());
        EXPECT_TRUE(whole_tree(watched) == before) << "the old folder changed";
        EXPECT_TRUE(prepare_game_root(destination()).ok()) << "the new folder can be worked in";
    }

    static fs::path current_root(const AppState& state) {
        auto snapshot = snapshot_context(state);
        return snapshot.ok() ? snapshot->root : fs::path("(unavailable)");
    }

    TempDir dir_;
    std::optional<release_builder::SigningKey> key_;
    std::uint64_t needed_ = 0;
    std::vector<fs::path> queried_;
    std::vector<pid_t> started_;
    int releases_ = 0;
    // A game file that grows between its check and its copy.
    std::optional<fs::path> grow_before_copy_;
    // What else happens between the check and the copy.
    std::function<void()> before_copy_;
    // Raised as the launcher does when it closes.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    // The pause flag of the state a table case runs on.
    std::shared_ptr<std::atomic<bool>> paused_;
};

TEST_F(GameFolderChange, CopiesVerifiesAndSwitchesThenTheGameLaunchesFromTheNewFolder) {
    const auto installed = install(default_root());
    needed_ = installed.manifest.total_bytes;
    // A file's read-only bit travels with it; an old `previous` entry does not.
    fs::permissions(installed.game_dir / "data" / "level1.bin", fs::perms(0444));
    InstallState with_history;
    with_history.current = Installed{installed.directory, "1.0.0", 1};
    with_history.previous = Installed{std::string(64, 'b') + "-0", "0.9.0", 0};
    with_history.highest_sequence = 7;
    ASSERT_TRUE(save_state(default_root(), with_history).ok());
    const auto old_versions = snapshot_files(default_root() / "versions");
    const auto old_state = testing::read_file(default_root() / "state.json");

    AppState state = make_state(default_root());
    TestApp app;
    app.picker.answer = std::optional<fs::path>(parent());
    auto answer = change(state, app);
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    ASSERT_TRUE(answer->has_value());
    const Status& status = **answer;
    EXPECT_EQ(status.installed, std::optional<std::string>("1.0.0"));
    EXPECT_EQ(fs::path(status.install_path), destination());
    EXPECT_EQ(app.picker.titles, std::vector<std::string>{kTitle});
    EXPECT_EQ(app.picker.start_folders, std::vector<fs::path>{default_root().parent_path()})
        << "the picker opens beside the current game folder";
    EXPECT_EQ(queried_, std::vector<fs::path>{fs::canonical(parent())}) << "free space of the picked volume";

    // The new root is complete, its copy exact, and it is what commands use.
    const fs::path new_game = destination() / "versions" / installed.directory / "game";
    EXPECT_EQ(snapshot_files(destination() / "versions"), old_versions);
    EXPECT_EQ(perms_of(new_game / "data" / "level1.bin"), fs::perms(0444));
    EXPECT_EQ(perms_of(new_game / testing::kDemoExecutable), fs::perms(0755));
    EXPECT_TRUE(fs::is_directory(destination() / "downloads"));
    EXPECT_TRUE(fs::is_directory(destination() / "staging"));
    InstallState copied = with_history;
    copied.previous.reset();
    EXPECT_EQ(testing::read_file(destination() / "state.json"), serialize_install_state(copied));
    EXPECT_EQ(testing::read_file(data_dir() / "library-location.json"),
              "{\"path\":\"" + destination().string() + "\"}");
    EXPECT_EQ(current_root(state), destination());
    EXPECT_FALSE(state.operation->load());
    EXPECT_TRUE(move_folders_in(fs::canonical(parent())).empty());

    // One event before the first file, then one after each file.
    const auto events = app.sink.progress();
    ASSERT_EQ(events.size(), installed.manifest.files.size() + 1);
    std::uint64_t previous = 0;
    for (const auto& event : events) {
        EXPECT_EQ(event.progress.phase, "moving");
        EXPECT_EQ(event.progress.message, "Copying game files");
        EXPECT_EQ(event.progress.total, needed_);
        EXPECT_EQ(event.progress.downloaded + event.progress.reused, 0u);
        EXPECT_GE(event.progress.completed, previous);
        previous = event.progress.completed;
    }
    EXPECT_EQ(events.front().progress.completed, 0u);
    EXPECT_EQ(events.back().progress.completed, needed_);

    // The old folder is left exactly as it was.
    EXPECT_EQ(snapshot_files(default_root() / "versions"), old_versions);
    EXPECT_EQ(testing::read_file(default_root() / "state.json"), old_state);

    auto launched = launch_game(state, GraphicsApi::automatic, app);
    ASSERT_TRUE(launched.ok()) << launched.error().text();
    EXPECT_EQ(app.exits, std::vector<int>{0});
    const auto record = testing::wait_for_launch_record(new_game);
    ASSERT_TRUE(record.is_object());
    started_.push_back(static_cast<pid_t>(record["pid"].get<long>()));
    EXPECT_EQ(fs::path(record["workingDirectory"].get<std::string>()), new_game);
    EXPECT_FALSE(fs::exists(installed.game_dir / "launch-record.json"));

    // While the game runs, the folder stays where it is and nobody is asked.
    auto refused = change(state, app);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), kCloseGameBeforeMoving);
    EXPECT_EQ(app.picker.titles.size(), 1u);
    EXPECT_FALSE(fs::exists(destination() / "launcher.log")) << "a refusal at the start is not journaled";
    EXPECT_FALSE(state.operation->load());
}

TEST_F(GameFolderChange, RefusalsAreJournaledInTheOldRootAndLeaveEverythingAsItWas) {
    struct Case {
        std::string name;
        // Prepares the folders and returns what the player picks.
        std::function<fs::path(GameFolderChange& test, const testing::InstalledVersion& installed, TestApp& app)>
            arrange;
        std::string expected;
        std::uint64_t space_short_by = 0;
        bool destination_stays = false;
    };
    const auto pick_parent = [](GameFolderChange& test, const testing::InstalledVersion&, TestApp&) {
        return test.parent();
    };
    const std::vector<Case> cases = {
        {"the current root itself", [](GameFolderChange& test, const auto&, TestApp&) { return test.default_root(); },
         std::string(kMoveTargetInsideInstallation)},
        {"a folder inside the root",
         [](GameFolderChange& test, const auto&, TestApp&) { return test.default_root() / "versions"; },
         std::string(kMoveTargetInsideInstallation)},
        // A game folder kept by an earlier change: GTK completes a typed
        // path to it. Nested in it, the new root would go when the kept
        // one is deleted, as the notice after a change invites.
        {"a kept game folder",
         [](GameFolderChange& test, const auto&, TestApp&) { return test.keep_old_root(test.parent() / "A"); },
         std::string(kMoveTargetInsideGameFolder) + ": {parent}/A/" + kGameId},
        {"a folder inside a kept game folder",
         [](GameFolderChange& test, const auto&, TestApp&) {
             const fs::path inside = test.keep_old_root(test.parent() / "A") / "extras" / "mods";
             fs::create_directories(inside);
             return inside;
         },
         std::string(kMoveTargetInsideGameFolder) + ": {parent}/A/" + kGameId},
        {"a kept game folder that never held an installation",
         [](GameFolderChange& test, const auto&, TestApp&) {
             const fs::path kept = test.parent() / "B" / kGameId;
             EXPECT_TRUE(prepare_game_root(kept).ok());
             return kept;
         },
         std::string(kMoveTargetInsideGameFolder) + ": {parent}/B/" + kGameId},
        {"a parent already holding the game's folder",
         [](GameFolderChange& test, const auto&, TestApp&) {
             fs::create_directories(test.parent() / kGameId);
             return test.parent();
         },
         std::string(kDestinationExistsChooseAnother), 0, true},
        {"one byte too little space", pick_parent, std::string(kNotEnoughSpaceToMove), 1},
        {"a file",
         [](GameFolderChange&, const auto& installed, TestApp&) { return installed.game_dir / "data" / "level1.bin"; },
         std::string(kChooseExistingFolder)},
        {"a relative path", [](GameFolderChange&, const auto&, TestApp&) { return fs::path("games"); },
         std::string(kChooseExistingFolder)},
        {"a folder that is gone",
         [](GameFolderChange& test, const auto&, TestApp&) { return test.parent() / "unplugged"; },
         std::string(kChooseExistingFolder)},
        {"a path through a link",
         [](GameFolderChange& test, const auto&, TestApp&) {
             fs::create_directory_symlink(test.parent(), test.dir_ / "link");
             return test.dir_ / "link";
         },
         std::string(kSymbolicLinkInPath)},
        {"a damaged installation",
         [](GameFolderChange& test, const auto& installed, TestApp&) {
             testing::write_file(installed.game_dir / "data" / "level1.bin", std::string(4999, 'v') + "w");
             return test.parent();
         },
         "A game file is missing or damaged: data/level1.bin. Use Repair files."},
        {"a file that grows after its check",
         [](GameFolderChange& test, const auto& installed, TestApp&) {
             // The free-space query runs between the check and the copy.
             test.grow_before_copy_ = installed.game_dir / "data" / "level1.bin";
             return test.parent();
         },
         std::string(kGameFileChangedWhileCopying)},
        {"the game started while the picker was open",
         [](GameFolderChange& test, const auto& installed, TestApp& app) {
             app.picker.while_open = [&test, game = installed.game_dir] {
                 auto pid = platform::spawn_detached(game / testing::kDemoExecutable, {}, game);
                 ASSERT_TRUE(pid.ok()) << pid.error().text();
                 test.started_.push_back(*pid);
                 // Once the game has written its launch record it writes
                 // nothing more that the snapshots below could catch half-way.
                 (void)testing::wait_for_launch_record(game);
             };
             return test.parent();
         },
         std::string(kCloseGameBeforeMoving)},
        {"a game file swapped for a pipe after its check",
         [](GameFolderChange& test, const auto& installed, TestApp&) {
             test.before_copy_ = [file = installed.game_dir / "data" / "level1.bin"] {
                 testing::plant_special(file, testing::SpecialEntry::named_pipe);
             };
             return test.parent();
         },
         std::string(kInvalidGameFile) + ": {game}/data/level1.bin is a named pipe, not a regular file"},
        {"a game file swapped for a folder after its check",
         [](GameFolderChange& test, const auto& installed, TestApp&) {
             test.before_copy_ = [file = installed.game_dir / "data" / "level1.bin"] {
                 testing::plant_special(file, testing::SpecialEntry::folder);
             };
             return test.parent();
         },
         std::string(kInvalidGameFile) + ": {game}/data/level1.bin is a folder, not a regular file"},
        {"a game file swapped for a link to a device after its check",
         [](GameFolderChange& test, const auto& installed, TestApp&) {
             test.before_copy_ = [file = installed.game_dir / "data" / "level1.bin"] {
                 testing::plant_special(file, testing::SpecialEntry::device_link);
             };
             return test.parent();
         },
         // The path check before the copy meets the link first.
         std::string(kSymbolicLinkInPath)},
        // Closing the launcher abandons the change at whatever step it has
        // reached, and it ends as a failed one does.
        {"the launcher closed while the picker was open",
         [](GameFolderChange& test, const auto&, TestApp& app) {
             // As the launcher does: the stop flag, then the pause flag, which
             // the check of the installed files meets first.
             app.picker.while_open = [&test] {
                 test.stop_->store(true);
                 test.paused_->store(true);
             };
             return test.parent();
         },
         std::string(kFolderChangeAbandoned)},
        {"the launcher closed as the copy began",
         [](GameFolderChange& test, const auto&, TestApp& app) {
             app.after_event = [&test](const auto& so_far) {
                 EXPECT_EQ(so_far.size(), 1u) << "a file was copied after the stop";
                 test.stop_->store(true);
             };
             return test.parent();
         },
         std::string(kFolderChangeAbandoned)},
        {"the launcher closed after the first file",
         [](GameFolderChange& test, const auto&, TestApp& app) {
             app.after_event = [&test](const auto& so_far) {
                 EXPECT_LE(so_far.size(), 2u) << "a file was copied after the stop";
                 if (so_far.back().progress.completed > 0) test.stop_->store(true);
             };
             return test.parent();
         },
         std::string(kFolderChangeAbandoned)},
        {"the launcher closed while the copy was verified",
         [](GameFolderChange& test, const auto&, TestApp& app) {
             app.after_event = [&test](const auto& so_far) {
                 if (so_far.back().progress.completed == test.needed_) test.stop_->store(true);
             };
             return test.parent();
         },
         std::string(kFolderChangeAbandoned)},
        {"a preference that cannot be replaced",
         [](GameFolderChange& test, const auto&, TestApp&) {
             fs::create_directories(test.data_dir() / "library-location.json");
             return test.parent();
         },
         std::string(kPreferenceNotSaved) + ": " + std::string(kCouldNotSaveState) + ": Is a directory (os error 21)",
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "data");
        fs::remove_all(parent());
        fs::remove_all(dir_ / "link");
        fs::create_directories(parent());
        grow_before_copy_.reset();
        before_copy_ = nullptr;
        stop_->store(false);
        const auto installed = install(default_root());
        needed_ = installed.manifest.total_bytes;
        TestApp app;
        const fs::path picked = c.arrange(*this, installed, app);
        app.picker.answer = std::optional<fs::path>(picked);
        const auto old_files = snapshot_files(default_root() / "versions");
        AppState state = make_state(default_root());
        paused_ = state.context->with_lock([](EngineContext& context) { return context.paused; }).value();

        auto answer = change(state, app, [&](const fs::path& folder) -> Expected<std::uint64_t> {
            if (grow_before_copy_) testing::write_file(*grow_before_copy_, std::string(5001, 'v'));
            if (before_copy_) before_copy_();
            return exactly_enough_space(c.space_short_by)(folder);
        });
        std::string expected = c.expected;
        if (auto at = expected.find("{game}"); at != std::string::npos)
            expected.replace(at, 6, installed.game_dir.string());
        if (auto at = expected.find("{parent}"); at != std::string::npos)
            expected.replace(at, 8, fs::canonical(parent()).string());
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().text(), expected);
        EXPECT_EQ(last_journal_text(default_root()), expected);
        EXPECT_FALSE(state.operation->load());
        EXPECT_EQ(current_root(state), default_root());
        EXPECT_TRUE(move_folders_in(parent()).empty());
        EXPECT_TRUE(move_folders_in(picked).empty());
        EXPECT_EQ(fs::exists(parent() / kGameId), c.destination_stays);
        if (picked != parent()) {
            EXPECT_FALSE(fs::exists(picked / kGameId));
        }
        EXPECT_FALSE(fs::is_regular_file(data_dir() / "library-location.json"));
        if (!grow_before_copy_ && !before_copy_) {
            EXPECT_EQ(snapshot_files(default_root() / "versions"), old_files);
        }
        EXPECT_TRUE(prepare_game_root(default_root()).ok()) << "the root lock outlived the failure";
        TearDown();
        started_.clear();
    }
}

// A game file may be gigabytes: the stop flag is looked at between blocks,
// not only between files.
TEST(GameFileCopy, ARaisedStopEndsTheCopyBeforeItsNextBlock) {
    TempDir dir;
    testing::write_file(dir / "big.bin", std::string(100'000, 'b'));
    std::atomic<bool> stop{true};
    auto copied = copy_game_file(dir / "big.bin", dir / "copy.bin", 100'000, &stop);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error().text(), kFolderChangeAbandoned);
    EXPECT_EQ(fs::file_size(dir / "copy.bin"), 0u);
}

TEST_F(GameFolderChange, ACancelledOrUnusablePickAnswersWithoutJournalOrChange) {
    install(default_root());
    AppState state = make_state(default_root());
    TestApp app;

    auto cancelled = change(state, app);
    ASSERT_TRUE(cancelled.ok()) << cancelled.error().text();
    EXPECT_FALSE(cancelled->has_value());

    app.picker.answer = Error("The chosen folder is not on a local file system.");
    auto unusable = change(state, app);
    ASSERT_FALSE(unusable.ok());
    EXPECT_EQ(unusable.error().text(), "The chosen folder is not on a local file system.");

    EXPECT_EQ(app.picker.titles.size(), 2u);
    EXPECT_FALSE(fs::exists(default_root() / "launcher.log"));
    EXPECT_TRUE(app.sink.payloads().empty());
    EXPECT_FALSE(state.operation->load());
    EXPECT_EQ(current_root(state), default_root());
    EXPECT_TRUE(fs::is_empty(parent()));
    EXPECT_FALSE(fs::exists(data_dir() / "library-location.json"));
}

TEST_F(GameFolderChange, WithNothingInstalledTheNewRootStartsEmpty) {
    fs::create_directories(default_root());
    AppState state = make_state(default_root());
    TestApp app;
    app.picker.answer = std::optional<fs::path>(parent());
    auto answer = change(state, app);
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->installed, std::nullopt);
    EXPECT_EQ(fs::path((*answer)->install_path), destination());

    for (const char* folder : {"versions", "downloads", "staging"}) EXPECT_TRUE(fs::is_empty(destination() / folder));
    EXPECT_EQ(testing::read_file(destination() / "state.json"), serialize_install_state(InstallState{}));
    EXPECT_EQ(current_root(state), destination());
    EXPECT_TRUE(fs::is_regular_file(data_dir() / "library-location.json"));
    const auto events = app.sink.progress();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].progress.total, 0u);
    EXPECT_EQ(events[0].progress.completed, 0u);
}

TEST_F(GameFolderChange, PickingTheFolderThatAlreadyHoldsTheRootKeepsItWithoutCopying) {
    const fs::path root = parent() / kGameId;
    install(root);
    AppState state = make_state(root);
    TestApp app;
    app.picker.answer = std::optional<fs::path>(parent());
    auto answer = change(state, app);
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->installed, std::optional<std::string>("1.0.0"));
    EXPECT_EQ(fs::path((*answer)->install_path), root);
    EXPECT_EQ(current_root(state), root);
    EXPECT_TRUE(queried_.empty()) << "nothing was to be copied";
    EXPECT_TRUE(app.sink.payloads().empty());
    EXPECT_FALSE(fs::exists(data_dir() / "library-location.json"));
    EXPECT_FALSE(fs::exists(root / "launcher.log"));
    EXPECT_FALSE(state.operation->load());
}

// The game folder went away while the launcher was closed (moved, deleted,
// a drive unplugged). The change is the player's way out: to the game where
// it is now, taken over as it is, or to a new folder. The same holds where
// the current folder holds no game: the default one, laid out again empty at
// start after the game was moved away, or never made at all.
TEST_F(GameFolderChange, AGoneGameFolderGivesWayToTheGameWhereItIsNowOrToANewFolder) {
    const fs::path gone = dir_ / "unplugged" / kGameId;
    enum class Current { gone_away, default_laid_out_again, default_never_made };
    struct Case {
        std::string name;
        Current current;
        // The folder in parent() that holds the game; none for a new folder.
        std::optional<std::string> game_at;
        // What the player picks in parent(): "." for parent() itself, or the
        // game folder, as the picker's completion of a typed path gives.
        std::string picked;
        // Another program's state file lies in parent().
        bool other_state_file = false;
    };
    const std::string unrelated_state = "{\"windowWidth\": 1280, \"recent\": [\"a.sav\"]}";
    const std::vector<Case> cases = {
        {"the game moved there", Current::gone_away, kGameId, "."},
        {"the game folder itself", Current::gone_away, kGameId, kGameId},
        {"a new folder", Current::gone_away, std::nullopt, "."},
        {"a new folder beside another program's state file", Current::gone_away, std::nullopt, ".", true},
        {"the game beside another program's state file", Current::gone_away, kGameId, ".", true},
        {"the default folder moved away, the moved folder picked", Current::default_laid_out_again, "library",
         "library"},
        {"the default folder moved away under the game's name, its parent picked", Current::default_laid_out_again,
         kGameId, "."},
        {"the default folder never made, the game copied in from elsewhere", Current::default_never_made, kGameId,
         kGameId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(parent());
        fs::remove_all(data_dir());
        fs::create_directories(parent());
        if (c.game_at && c.current == Current::gone_away) install(parent() / *c.game_at);
        if (c.game_at && c.current != Current::gone_away) {
            install(default_root());
            fs::rename(default_root(), parent() / *c.game_at);
        }
        // As the launcher's start leaves it.
        if (c.current == Current::default_laid_out_again) {
            ASSERT_TRUE(prepare_game_root(default_root()).ok());
        }
        if (c.other_state_file) testing::write_file(parent() / "state.json", unrelated_state);
        const fs::path taken = fs::canonical(parent()) / c.game_at.value_or(kGameId);
        const auto before = c.game_at ? snapshot_files(taken / "versions") : std::map<std::string, std::string>{};
        const auto state_before = testing::read_file(taken / "state.json");
        AppState state = make_state(c.current == Current::gone_away ? gone : default_root());
        TestApp app;
        app.picker.answer = std::optional<fs::path>(parent() / c.picked);

        auto answer = change(state, app);
        // Each case is told apart: one refused does not hide the others.
        if (!answer.ok() || !answer->has_value()) {
            ADD_FAILURE() << (answer.ok() ? "cancelled" : answer.error().text());
            continue;
        }
        EXPECT_EQ((*answer)->installed, c.game_at ? std::optional<std::string>("1.0.0") : std::nullopt);
        EXPECT_EQ(fs::path((*answer)->install_path), taken);
        EXPECT_EQ(current_root(state), taken);
        EXPECT_EQ(testing::read_file(data_dir() / "library-location.json"), *write_location_json(taken));
        EXPECT_FALSE(state.operation->load());
        EXPECT_FALSE(fs::exists(gone.parent_path())) << "the gone folder is never made again";
        EXPECT_TRUE(move_folders_in(parent()).empty());
        if (c.game_at) {
            EXPECT_TRUE(snapshot_files(taken / "versions") == before) << "taken over as it is";
            EXPECT_EQ(testing::read_file(taken / "state.json"), state_before);
        } else {
            for (const char* folder : {"versions", "downloads", "staging"}) EXPECT_TRUE(fs::is_empty(taken / folder));
            EXPECT_EQ(testing::read_file(taken / "state.json"), serialize_install_state(InstallState{}));
        }
        if (c.other_state_file) {
            EXPECT_EQ(testing::read_file(parent() / "state.json"), unrelated_state);
        }
    }
}

TEST_F(GameFolderChange, AGoneGameFolderIsNotLeftForWhatIsNoGameOrLiesInsideOne) {
    const fs::path gone = dir_ / "unplugged" / kGameId;
    auto other_key = release_builder::SigningKey::generate();
    ASSERT_TRUE(other_key.ok());
    struct Case {
        std::string name;
        // Prepares the folders and returns what the player picks.
        std::function<fs::path(GameFolderChange& test)> arrange;
        // The start of the refusal's text; {found} is the game folder found
        // where the player pointed.
        std::string expected;
    };
    const std::string found_refused = std::string(kGameFolderNotUsable) + ": {found}: ";
    const std::vector<Case> cases = {
        {"a folder of that name that holds no game",
         [](GameFolderChange& test) {
             fs::create_directories(test.parent() / kGameId);
             testing::write_file(test.parent() / kGameId / "notes.txt", "mine");
             return test.parent();
         },
         found_refused + std::string(kDestinationExistsChooseAnother)},
        {"a game root with a damaged state file",
         [](GameFolderChange& test) {
             fs::create_directories(test.parent() / kGameId / "versions");
             testing::write_file(test.parent() / kGameId / "state.json", "{\"current\": nul");
             return test.parent();
         },
         found_refused + std::string(kStateDamaged)},
        {"a game signed with another key",
         [&other_key](GameFolderChange& test) {
             testing::install_by_hand(test.parent() / kGameId, test.dir_ / "input", test.dir_ / "other-release",
                                      *other_key);
             return test.parent();
         },
         found_refused + "Release signature is invalid."},
        {"a folder inside a game folder",
         [](GameFolderChange& test) {
             test.install(test.parent() / kGameId);
             return test.parent() / kGameId / "versions";
         },
         std::string(kMoveTargetInsideGameFolder)},
        // Picked itself rather than the folder it lies in: the same place.
        {"a game folder inside another game folder",
         [](GameFolderChange& test) {
             test.install(test.parent() / kGameId);
             const fs::path inner = test.parent() / kGameId / "mods" / kGameId;
             test.install(inner);
             return inner;
         },
         std::string(kMoveTargetInsideGameFolder) + ": {parent}/" + kGameId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(parent());
        fs::create_directories(parent());
        const fs::path picked = c.arrange(*this);
        const auto before = snapshot_files(parent());
        AppState state = make_state(gone);
        TestApp app;
        app.picker.answer = std::optional<fs::path>(picked);

        auto answer = change(state, app);
        ASSERT_FALSE(answer.ok());
        std::string expected = c.expected;
        if (auto at = expected.find("{parent}"); at != std::string::npos)
            expected.replace(at, 8, fs::canonical(parent()).string());
        if (auto at = expected.find("{found}"); at != std::string::npos)
            expected.replace(at, 7, destination().string());
        EXPECT_EQ(answer.error().text().rfind(expected, 0), 0u) << answer.error().text();
        EXPECT_EQ(fs::path(snapshot_context_of_any_root(state)->root), gone);
        EXPECT_FALSE(fs::exists(data_dir() / "library-location.json"));
        EXPECT_FALSE(state.operation->load());
        EXPECT_TRUE(snapshot_files(parent()) == before) << "nothing was written where the player pointed";
        EXPECT_TRUE(move_folders_in(parent()).empty());
    }
}

// A power cut must not leave the preference naming a folder that is not on
// disk: the copied version's folders are flushed before the rename, the
// parent that gained the new root after it, and both before the preference
// is saved.
TEST_F(GameFolderChange, TheNewRootIsFlushedBeforeThePreferenceNamesIt) {
    const auto installed = install(default_root());
    needed_ = installed.manifest.total_bytes;
    AppState state = make_state(default_root());
    TestApp app;
    app.picker.answer = std::optional<fs::path>(parent());
    const fs::path preference = data_dir() / "library-location.json";
    std::vector<fs::path> flushed;  // relative to the move folder, or the parent itself
    auto answer = change(state, app, {}, [&](const fs::path& folder) -> Expected<void> {
        EXPECT_FALSE(fs::exists(preference)) << folder;
        const auto relative = folder.lexically_relative(fs::canonical(parent()));
        flushed.push_back(relative == "." ? relative : relative.lexically_relative(*relative.begin()));
        return platform::sync_directory(folder);
    });
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    const fs::path version = fs::path("versions") / installed.directory;
    for (const fs::path& folder : {version / "game" / "data", version / "game", version, fs::path("versions")})
        EXPECT_NE(std::find(flushed.begin(), flushed.end(), folder), flushed.end()) << folder;
    ASSERT_FALSE(flushed.empty());
    EXPECT_EQ(flushed.back(), ".") << "the parent, last";
    EXPECT_TRUE(fs::exists(preference));
}

// A game root can appear around the chosen folder while the change works (a
// second launcher, another change); the rename is refused then as it would
// have been at the start, whether it brings the copied game or, for a game
// folder that has gone, a new empty one.
TEST_F(GameFolderChange, AGameFolderMadeAroundTheChosenOneMeanwhileStopsTheRename) {
    struct Case {
        std::string name;
        bool current_gone;
    };
    for (const Case& c : {Case{"the copied game", false}, Case{"a new folder for a gone one", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_dir());
        fs::remove_all(dir_ / "outer");
        const fs::path root = c.current_gone ? dir_ / "unplugged" / kGameId : default_root();
        std::map<std::string, std::string> old_files;
        if (!c.current_gone) {
            needed_ = install(root).manifest.total_bytes;
            old_files = snapshot_files(root / "versions");
        }
        const fs::path outer = dir_ / "outer";
        const fs::path chosen = outer / "games";
        fs::create_directories(chosen);
        AppState state = make_state(root);
        TestApp app;
        app.picker.answer = std::optional<fs::path>(chosen);
        // The new root's folders are flushed once it is complete (the copy
        // verified), just before the checks that precede the rename.
        bool made = false;
        auto answer = change(state, app, {}, [&](const fs::path& folder) -> Expected<void> {
            if (!made) made = prepare_game_root(outer).ok();
            return platform::sync_directory(folder);
        });
        ASSERT_TRUE(made);
        ASSERT_FALSE(answer.ok());
        const std::string expected = std::string(kMoveTargetInsideGameFolder) + ": " + fs::canonical(outer).string();
        EXPECT_EQ(answer.error().text(), expected);
        if (!c.current_gone) {
            EXPECT_EQ(last_journal_text(root), expected);
            EXPECT_EQ(app.sink.progress().back().progress.completed, needed_) << "the whole copy was made first";
            EXPECT_EQ(snapshot_files(root / "versions"), old_files);
        }
        EXPECT_FALSE(fs::exists(chosen / kGameId));
        EXPECT_TRUE(move_folders_in(chosen).empty());
        EXPECT_EQ(snapshot_context_of_any_root(state)->root, root);
        EXPECT_FALSE(fs::exists(data_dir() / "library-location.json"));
        EXPECT_FALSE(state.operation->load());
    }
}

// A game partition mounted through FUSE (NTFS, exFAT) refuses the rename
// that must not replace; the change still ends with the new root in place,
// moving onto the mount and from it back to a local folder.
TEST_F(GameFolderChange, MovesOntoAFuseMountAndBack) {
    fs::create_directories(dir_ / "backing");
    fs::create_directories(dir_ / "mount");
    const testing::FuseMount mount(dir_ / "backing", dir_ / "mount");
    ASSERT_TRUE(mount.mounted()) << mount.reason();
    const fs::path on_mount = mount.path() / "old" / kGameId;
    const auto installed = install(on_mount);
    needed_ = installed.manifest.total_bytes;
    const auto files = snapshot_files(on_mount / "versions");
    AppState state = make_state(on_mount);
    TestApp app;

    fs::create_directories(mount.path() / "games");
    app.picker.answer = std::optional<fs::path>(mount.path() / "games");
    auto onto = change(state, app);
    ASSERT_TRUE(onto.ok()) << onto.error().text();
    const fs::path moved = fs::canonical(mount.path() / "games") / kGameId;
    EXPECT_EQ(current_root(state), moved);
    EXPECT_EQ(snapshot_files(moved / "versions"), files);
    EXPECT_TRUE(move_folders_in(mount.path() / "games").empty());

    app.picker.answer = std::optional<fs::path>(parent());
    auto back = change(state, app);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(current_root(state), destination());
    EXPECT_EQ(snapshot_files(destination() / "versions"), files);
    EXPECT_EQ(testing::read_file(data_dir() / "library-location.json"),
              "{\"path\":\"" + destination().string() + "\"}");
}

// A game folder the launcher may not write: on a partition mounted read-only
// (a Windows partition seen from Linux often is), or whose owner or mode
// changed. The change only reads it, so the player can still leave it.
TEST_F(GameFolderChange, AGameFolderOnAReadOnlyMountIsCopiedOutAndLeftAsItWas) {
    const fs::path backing = dir_ / "backing";
    const auto installed = install(backing / kGameId);
    needed_ = installed.manifest.total_bytes;
    ASSERT_TRUE(prepare_game_root(backing / kGameId).ok()) << "as a launcher leaves it";
    fs::create_directories(dir_ / "mount");
    const testing::FuseMount mount(backing, dir_ / "mount", testing::MountAccess::read_only);
    ASSERT_TRUE(mount.mounted()) << mount.reason();
    expect_copied_out_untouched(mount.path() / kGameId, backing, installed);
}

// Folder permissions hold only for a user other than root; nothing needs
// to be installed for the checks of the picked folder.
class GameFolderChangeUnprivileged : public GameFolderChange {
public:
    void SetUp() override {
        if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
        auto generated = release_builder::SigningKey::generate();
        ASSERT_TRUE(generated.ok());
        key_.emplace(std::move(generated).value());
        fs::create_directories(default_root());
        fs::create_directories(parent());
    }
};

// A folder that exists but cannot be used says why, instead of claiming it
// does not exist.
TEST_F(GameFolderChangeUnprivileged, AFolderThatCannotBeUsedIsRefusedWithTheSystemsReason) {
    const std::string denied = "Permission denied (os error 13)";
    struct Case {
        std::string name;
        fs::path picked;
        fs::perms folder_mode;  // of the folder that is made read-only
        std::string expected;
    };
    const fs::path read_only = parent() / "read-only";
    const std::vector<Case> cases = {
        // r--r--r--: nothing inside can even be looked at.
        {"a folder inside a read-only one", read_only / "inner", fs::perms(0444),
         std::string(kChooseExistingFolder) + ": " + denied},
        {"a read-only folder", read_only, fs::perms(0555), std::string(kDestinationNotWritable) + ": " + denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(read_only / "inner");
        fs::permissions(read_only, c.folder_mode);
        AppState state = make_state(default_root());
        TestApp app;
        app.picker.answer = std::optional<fs::path>(c.picked);
        auto answer = change(state, app);
        fs::permissions(read_only, fs::perms(0755));
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().text(), c.expected);
        EXPECT_EQ(last_journal_text(default_root()), c.expected);
        EXPECT_EQ(current_root(state), default_root());
        EXPECT_FALSE(fs::exists(read_only / kGameId));
        EXPECT_TRUE(move_folders_in(read_only).empty());
    }
}

// Write rights taken from every entry of a tree, as `chmod -R a-w` does, and
// the owner's given back when the test ends so the tree can be removed.
class ReadOnlyTree {
public:
    static constexpr fs::perms kAnyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

    explicit ReadOnlyTree(fs::path top) : top_(std::move(top)) {
        for (const auto& path : entries()) fs::permissions(path, kAnyWrite, fs::perm_options::remove);
    }
    ReadOnlyTree(const ReadOnlyTree&) = delete;
    ReadOnlyTree& operator=(const ReadOnlyTree&) = delete;
    ~ReadOnlyTree() {
        std::error_code ec;
        for (const auto& path : entries()) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    }

private:
    [[nodiscard]] std::vector<fs::path> entries() const {
        std::vector<fs::path> found{top_};
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(top_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_symlink()) found.push_back(it->path());
        return found;
    }

    fs::path top_;
};

TEST_F(GameFolderChangeUnprivileged, AGameFolderThatCannotBeWrittenIsCopiedOutAndLeftAsItWas) {
    fs::create_directories(dir_ / "input" / "data");
    testing::write_file(dir_ / "input" / testing::kDemoExecutable, "#!/bin/sh\n");
    fs::permissions(dir_ / "input" / testing::kDemoExecutable, fs::perms(0755));
    testing::write_file(dir_ / "input" / "data" / "level1.bin", std::string(5000, 'v'));
    const fs::path old_root = dir_ / "old" / kGameId;
    const auto installed = install(old_root);
    needed_ = installed.manifest.total_bytes;
    ASSERT_TRUE(prepare_game_root(old_root).ok()) << "as a launcher leaves it";
    const ReadOnlyTree read_only(old_root);
    expect_copied_out_untouched(old_root, old_root, installed);
}

// The page tells the player what the change did, so each way a change can
// end says which it was, and only the copy writes a new folder beside an
// old one.
TEST_F(GameFolderChange, EachChangeSaysWhatItDid) {
    const fs::path gone = dir_ / "unplugged" / kGameId;
    struct Case {
        std::string name;
        // Prepares the folders and returns the current game root.
        std::function<fs::path(GameFolderChange& test)> arrange;
        FolderChangeOutcome outcome;
        bool preference_saved;
    };
    const std::vector<Case> cases = {
        {"copied to a new folder",
         [](GameFolderChange& test) {
             test.needed_ = test.install(test.default_root()).manifest.total_bytes;
             return test.default_root();
         },
         FolderChangeOutcome::moved, true},
        {"the folder that already holds the game",
         [](GameFolderChange& test) {
             test.install(test.parent() / kGameId);
             return test.parent() / kGameId;
         },
         FolderChangeOutcome::unchanged, false},
        {"the game found where the gone folder went",
         [&gone](GameFolderChange& test) {
             test.install(test.parent() / kGameId);
             return gone;
         },
         FolderChangeOutcome::taken_over, true},
        {"a new folder in place of a gone one", [&gone](GameFolderChange&) { return gone; },
         FolderChangeOutcome::created, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(parent());
        fs::remove_all(data_dir());
        fs::create_directories(parent());
        AppState state = make_state(c.arrange(*this));
        TestApp app;
        app.picker.answer = std::optional<fs::path>(parent());

        auto answer = change(state, app);
        ASSERT_TRUE(answer.ok()) << answer.error().text();
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(outcome_name((*answer)->outcome), outcome_name(c.outcome));
        EXPECT_EQ(fs::path((*answer)->install_path), destination());
        EXPECT_EQ(current_root(state), destination());
        EXPECT_EQ(fs::exists(data_dir() / "library-location.json"), c.preference_saved);
    }
    EXPECT_EQ(outcome_name(FolderChangeOutcome::moved), "moved");
    EXPECT_EQ(outcome_name(FolderChangeOutcome::unchanged), "unchanged");
    EXPECT_EQ(outcome_name(FolderChangeOutcome::taken_over), "takenOver");
    EXPECT_EQ(outcome_name(FolderChangeOutcome::created), "created");
}

// A game folder found where the player pointed may not be fit to take over;
// the refusal names that folder before saying what is wrong with it, so the
// player learns which folder to mend or avoid.
TEST_F(GameFolderChange, ARefusedTakeOverNamesTheFolderFoundAndWhatIsWrongWithIt) {
    const fs::path gone = dir_ / "unplugged" / kGameId;
    struct Case {
        std::string name;
        std::function<void(GameFolderChange& test)> arrange;
        // What follows the lead and the folder's path.
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"a link where the game folder would be",
         [](GameFolderChange& test) {
             test.install(test.dir_ / "real" / kGameId);
             fs::create_directory_symlink(test.dir_ / "real" / kGameId, test.parent() / kGameId);
         },
         std::string(kSymbolicLinkInPath)},
        {"a damaged state file",
         [](GameFolderChange& test) {
             const auto installed = test.install(test.parent() / kGameId);
             testing::write_file(test.parent() / kGameId / "state.json",
                                 "{\"current\":{\"directory\":\"" + installed.directory + "\",\"vers");
         },
         std::string(kStateDamaged)},
        // Copied by hand and stopped before the version's signed manifest.
        {"a half-copied game folder",
         [](GameFolderChange& test) {
             const auto installed = test.install(test.parent() / kGameId);
             fs::remove(installed.game_dir.parent_path() / "manifest.json");
         },
         "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(parent());
        fs::remove_all(dir_ / "real");
        fs::create_directories(parent());
        c.arrange(*this);
        AppState state = make_state(gone);
        TestApp app;
        app.picker.answer = std::optional<fs::path>(parent());

        auto answer = change(state, app);
        ASSERT_FALSE(answer.ok());
        const std::string lead = std::string(kGameFolderNotUsable) + ": " + destination().string() + ": ";
        EXPECT_EQ(answer.error().text().rfind(lead + c.cause, 0), 0u) << answer.error().text();
        EXPECT_EQ(fs::path(snapshot_context_of_any_root(state)->root), gone);
        EXPECT_FALSE(fs::exists(data_dir() / "library-location.json"));
    }
}

TEST(MoveSpace, IsTheSizeAndTheMarginUnlessThatSumDoesNotFit) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(move_space_needed(0).value(), kMoveSpaceMargin);
    EXPECT_EQ(move_space_needed(5000).value(), 5000 + kMoveSpaceMargin);
    EXPECT_EQ(move_space_needed(most - kMoveSpaceMargin).value(), most);
    for (const std::uint64_t size : {most - kMoveSpaceMargin + 1, most}) {
        auto needed = move_space_needed(size);
        ASSERT_FALSE(needed.ok());
        EXPECT_EQ(needed.error().text(), kInstallationTooLarge);
    }
}

}  // namespace
}  // namespace vorlen
