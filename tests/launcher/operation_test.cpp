/*
 * Tests for begin_operation and snapshot_context on an AppState built from a fresh engine context
 * and a temporary data folder. begin_operation sets the state's shared operation flag and returns
 * a FlagGuard that clears the flag when it is destroyed. While a guard lives, any other caller is
 * refused with kAnotherOperation. It also clears the paused flag that earlier snapshots share.
 * When the context cannot be snapshotted, because the root folder is unavailable or the context is
 * poisoned, both calls fail with the same text and the flag stays clear.
 */
#include "launcher/operation.h"

#include <latch>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// create_engine does not need the root to exist: several tests pass roots that are never created.
EngineContext make_context(const fs::path& root) {
    auto context = create_engine(root, LauncherConfig{}, "linux-x86_64");
    EXPECT_TRUE(context.ok());
    return std::move(context).value();
}

TEST(BeginOperation, ClearsThePauseFlagOfEveryCopyAndGuardGivesTheFlagBack) {
    testing::TempDir dir;
    AppState state = make_app_state(make_context(dir / "library"), dir.path());
    auto before = snapshot_context(state);
    ASSERT_TRUE(before.ok());
    // The snapshot's paused flag is shared with the state, so begin_operation on the state is seen
    // through this copy.
    before->paused->store(true);

    {
        // The guard lives only in this block, and leaving the block must hand the flag back.
        auto guard = begin_operation(state);
        ASSERT_TRUE(guard.ok()) << guard.error().text();
        EXPECT_TRUE(state.operation->load());
        EXPECT_FALSE(before->paused->load());

        // The refused call must leave the flag set, because it still belongs to the first guard.
        auto second = begin_operation(state);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().entries(), std::vector<std::string>{std::string(kAnotherOperation)});
        EXPECT_TRUE(state.operation->load());
    }
    EXPECT_FALSE(state.operation->load());
}

TEST(BeginOperation, ExactlyOneOfTwoRacingCallersWins) {
    testing::TempDir dir;
    AppState state = make_app_state(make_context(dir / "library"), dir.path());
    for (int round = 0; round < 100; ++round) {
        // A latch cannot be reused, so each round makes a new one; it releases both threads
        // together so their calls overlap.
        std::latch start(2);
        // Each result is held in an optional so it can be reset before the next round; resetting
        // destroys the winner's guard.
        std::optional<Expected<FlagGuard>> results[2];
        auto contend = [&](int i) {
            start.arrive_and_wait();
            results[i].emplace(begin_operation(state));
        };
        std::thread a(contend, 0);
        std::thread b(contend, 1);
        a.join();
        b.join();
        // Each round must have one winner and one loser: two winners would mean the flag was taken
        // twice, and none would mean a spurious refusal.
        const int winners = int(results[0]->ok()) + int(results[1]->ok());
        ASSERT_EQ(winners, 1) << "round " << round;
        const auto& loser = results[0]->ok() ? *results[1] : *results[0];
        EXPECT_EQ(loser.error().text(), kAnotherOperation);
        results[0].reset();
        results[1].reset();
        // After both results are reset the flag must be free, or the next round would see two
        // losers.
        ASSERT_FALSE(state.operation->load());
    }
}

TEST(BeginOperation, GuardIsReleasedWhenItsHolderThrows) {
    testing::TempDir dir;
    AppState state = make_app_state(make_context(dir / "library"), dir.path());
    auto task = [&state] {
        auto guard = begin_operation(state);
        // The guard is destroyed during stack unwinding, so the flag is released even though the
        // task never returns normally.
        if (guard.ok()) throw std::runtime_error("task failed");
    };
    EXPECT_THROW(task(), std::runtime_error);
    EXPECT_FALSE(state.operation->load());
    // The guard is a temporary here, so it is released at the end of this statement.
    EXPECT_TRUE(begin_operation(state).ok());
}

TEST(SnapshotContext, ChosenRootMustBeAnExistingFolderButTheDefaultNeedNot) {
    testing::TempDir dir;
    testing::write_file(dir / "a-file", "");
    fs::create_directory(dir / "chosen");
    struct Case {
        fs::path root;
        bool available;
    };
    // The default root counts as available even when it does not exist, while a chosen root must
    // be an existing folder: a missing path and a regular file are both refused.
    const Case cases[] = {
        {dir / "library", true},  // the default root, not created yet
        {dir / "chosen", true},
        {dir / "unplugged" / "games", false},
        {dir / "a-file", false},
    };
    for (const auto& c : cases) {
        AppState state = make_app_state(make_context(c.root), dir.path());
        auto copy = snapshot_context(state);
        auto guard = begin_operation(state);
        EXPECT_EQ(copy.ok(), c.available) << c.root;
        EXPECT_EQ(guard.ok(), c.available) << c.root;
        if (!c.available) {
            // The text names the root, for example kGameFolderUnavailable followed by ": " and the
            // full path of dir/a-file.
            const std::string named = std::string(kGameFolderUnavailable) + ": " + c.root.string();
            EXPECT_EQ(copy.error().text(), named);
            EXPECT_EQ(guard.error().text(), named);
            EXPECT_FALSE(state.operation->load());
        }
    }
}

TEST(SnapshotContext, PoisonedContextIsUnavailable) {
    testing::TempDir dir;
    AppState state = make_app_state(make_context(dir / "library"), dir.path());
    // with_lock runs the lambda under the lock. The lambda changes the root and then throws, which
    // leaves the context poisoned.
    EXPECT_THROW(state.context->with_lock([](EngineContext& context) -> int {
        context.root = "/half/updated";
        throw std::runtime_error("replacement failed");
    }),
                 std::runtime_error);
    auto copy = snapshot_context(state);
    ASSERT_FALSE(copy.ok());
    // The poisoned state takes precedence over the root check: the text is
    // kInstallationStateUnavailable, not the folder text for "/half/updated".
    EXPECT_EQ(copy.error().text(), kInstallationStateUnavailable);
    auto guard = begin_operation(state);
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error().text(), kInstallationStateUnavailable);
    EXPECT_FALSE(state.operation->load());
}

}  // namespace
}  // namespace vorlen
