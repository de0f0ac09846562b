// The last step of an update hashes again every game file that shares its
// bytes with an installed file: every unchanged file. These tests hold that
// check in the middle of a file and show that a pause and a close end it
// promptly, that the next run checks again, and that the progress figure
// moves while it runs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/event_sink.h"
#include "engine/chunk_transfer.h"
#include "engine/install_job.h"
#include "engine/install_progress.h"
#include "engine/install_state.h"
#include "support/random_bytes.h"
#include "support/served_release.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::random_bytes;
using testing::read_file;
using testing::ServedRelease;

constexpr std::uint64_t kChunk = 65536;
constexpr std::uint64_t kCheckBlock = 131072;  // what the check reads at a time
// Reached only when what a test waits for never comes.
constexpr auto kBound = std::chrono::seconds(30);

// Raised once; waiters wait for it, up to kBound.
class Signal {
public:
    void raise() {
        {
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// The "installing" figures as they come, for a test to wait on.
class ProgressLog final : public EventSink {
public:
    Expected<void> emit(std::string_view event, std::string payload) override {
        if (event != kInstallProgressEvent) return success();
        const auto json = nlohmann::json::parse(payload);
        if (json.at("phase").get<std::string>() != kPhaseInstalling) return success();
        {
            std::lock_guard lock(mutex_);
            completed_.push_back(json.at("completed").get<std::uint64_t>());
        }
        changed_.notify_all();
        return success();
    }

    // Waits, up to kBound, for a figure from position `from` on that is at
    // least `at_least`.
    void wait_for(std::size_t from, std::uint64_t at_least) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kBound, [&] {
            return std::any_of(completed_.begin() + static_cast<std::ptrdiff_t>(std::min(from, completed_.size())),
                               completed_.end(), [&](std::uint64_t c) { return c >= at_least; });
        });
    }

    [[nodiscard]] std::vector<std::uint64_t> completed() const {
        std::lock_guard lock(mutex_);
        return completed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint64_t> completed_;
};

// Version 1 installed, version 2 served. Version 2 keeps `kept` files as
// they were, so the update links them to the installed files and the
// final check hashes them; every other file changes and is more than one
// chunk, so it is written, never linked, and never checked again.
class FinalCheck : public ::testing::Test {
protected:
    void install_then_publish(const std::map<std::string, std::string>& kept) {
        auto first = kept;
        first["changed.bin"] = random_bytes(2 * kChunk, 90);
        first[testing::kTestExecutable] = random_bytes(kChunk + 10, 91);
        release_ = std::make_unique<ServedRelease>(first, 1, kChunk);
        ProgressLog ignored;
        auto installed = run_install(release_->context(), ignored);
        ASSERT_TRUE(installed) << installed.error().text();
        auto second = kept;
        second["changed.bin"] = random_bytes(2 * kChunk, 92);
        second[testing::kTestExecutable] = random_bytes(kChunk + 10, 93);
        release_->publish(second, 2, [](auto& options) { options.chunk_size = kChunk; });
    }

    [[nodiscard]] std::uint64_t installed_sequence() const { return load_state(release_->root())->current->sequence; }
    [[nodiscard]] fs::path current_game() const {
        return release_->root() / "versions" / load_state(release_->root())->current->directory / "game";
    }

    std::unique_ptr<ServedRelease> release_;
};

enum class Stop { pause, close };

class HeldFinalCheck : public FinalCheck, public ::testing::WithParamInterface<Stop> {};

// The launcher closing reaches the engine as the stop flag of its HTTP
// client; the case `close` raises that alone.
TEST_P(HeldFinalCheck, EndsWithinASecondAndTheNextRunChecksAgain) {
    const std::string big = random_bytes(3 * kCheckBlock + 5000, 80);
    install_then_publish({{"big.pak", big}});

    auto closing = std::make_shared<std::atomic<bool>>(false);
    HttpClientSettings settings = engine_client_settings(release_->server().ca_file());
    settings.connect_timeout = std::chrono::seconds(120);
    settings.stop = closing;
    auto context = create_engine(release_->root(), release_->config(), testing::kTestPlatform, settings);
    ASSERT_TRUE(context) << context.error().text();

    // big.pak is the one file checked, so one thread reads it. The check is
    // held at its first block until the stop is raised; a check that reads
    // on after that is held at its next block until the end of the test.
    Signal under_way, raised, finished;
    InstallSeams seams;
    seams.check_probe = [&](std::size_t, std::uint64_t offset) {
        if (offset == 0) {
            under_way.raise();
            raised.wait();
            return;
        }
        finished.wait();
    };
    ProgressLog log;
    auto job = std::async(std::launch::async, [&] { return run_install(*context, log, seams); });
    struct Release {
        Signal &raised, &finished;
        ~Release() {
            raised.raise();
            finished.raise();
        }
    } release_on_exit{raised, finished};

    ASSERT_TRUE(under_way.wait());
    if (GetParam() == Stop::pause)
        context->paused->store(true);
    else
        closing->store(true);
    raised.raise();
    const bool ended = job.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    finished.raise();
    const auto stopped = job.get();
    EXPECT_TRUE(ended) << "the check read on";
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), kDownloadPaused);
    EXPECT_EQ(installed_sequence(), 1u);

    // The next run (after a close, a new launcher with its own client)
    // checks the linked file again before it switches.
    context->paused->store(false);
    auto next_context = release_->context();
    std::atomic<std::uint64_t> read_again{0};
    InstallSeams again;
    again.check_probe = [&](std::size_t, std::uint64_t) { read_again += kCheckBlock; };
    auto resumed = run_install(next_context, log, again);
    ASSERT_TRUE(resumed) << resumed.error().text();
    EXPECT_GE(read_again.load(), big.size());
    EXPECT_EQ(installed_sequence(), 2u);
    EXPECT_EQ(read_file(current_game() / "big.pak"), big);
}

INSTANTIATE_TEST_SUITE_P(PauseAndClose, HeldFinalCheck, ::testing::Values(Stop::pause, Stop::close),
                         [](const auto& param_info) { return param_info.param == Stop::pause ? "Pause" : "Close"; });

// The unchanged files count as done when the check has found them intact,
// so the figure moves while it runs. Each file after the first is held
// until the figure shows the files before it; a figure that stands still
// leaves them held until kBound.
TEST_F(FinalCheck, TheFigureMovesAsTheLinkedFilesAreFoundIntact) {
    constexpr std::uint64_t kSize = 2 * kCheckBlock;
    std::map<std::string, std::string> kept;
    for (int k = 0; k < 4; ++k) kept["kept" + std::to_string(k) + ".pak"] = random_bytes(kSize, 70 + k);
    install_then_publish(kept);
    const std::uint64_t total = release_->built().manifest.total_bytes;
    const std::uint64_t before_check = total - kept.size() * kSize;

    ProgressLog log;
    std::once_flag began;
    std::size_t first_during_check = 0;
    InstallSeams seams;
    seams.check_probe = [&](std::size_t position, std::uint64_t offset) {
        if (offset != 0) return;
        std::call_once(began, [&] { first_during_check = log.completed().size(); });
        if (position > 0) log.wait_for(first_during_check, before_check + position * kSize);
    };
    auto context = release_->context();
    auto updated = run_install(context, log, seams);
    ASSERT_TRUE(updated) << updated.error().text();

    const auto figures = log.completed();
    ASSERT_LE(first_during_check, figures.size());
    std::set<std::uint64_t> during_check;
    for (std::size_t i = first_during_check; i < figures.size(); ++i)
        if (figures[i] < total) during_check.insert(figures[i]);
    EXPECT_GE(during_check.size(), 3u) << "the figure stood still during the check";
    EXPECT_LE(*during_check.begin(), before_check + kSize) << "the linked files counted before they were checked";
    EXPECT_EQ(figures.back(), total);
    EXPECT_EQ(installed_sequence(), 2u);
}

// A pause during the check ends the job; the resumed job links the same
// files and checks them all again, yet its figure starts from what the
// paused one had shown, as nothing was thrown away, and never drops.
TEST_F(FinalCheck, AnUpdatePausedDuringTheCheckResumesWithoutADrop) {
    constexpr std::uint64_t kSize = 2 * kCheckBlock;
    std::map<std::string, std::string> kept;
    for (int k = 0; k < 4; ++k) kept["kept" + std::to_string(k) + ".pak"] = random_bytes(kSize, 60 + k);
    install_then_publish(kept);
    const std::uint64_t total = release_->built().manifest.total_bytes;
    const std::uint64_t before_check = total - kept.size() * kSize;

    // The first two files are found intact and shown; the other two are
    // held at their first block until the pause.
    auto context = release_->context();
    ProgressLog paused_log;
    Signal shown;
    InstallSeams seams;
    seams.check_probe = [&](std::size_t position, std::uint64_t offset) {
        if (position >= 2 && offset == 0) shown.wait();
    };
    auto job = std::async(std::launch::async, [&] { return run_install(context, paused_log, seams); });
    paused_log.wait_for(0, before_check + 2 * kSize);
    context.paused->store(true);
    shown.raise();
    const auto paused = job.get();
    ASSERT_FALSE(paused);
    EXPECT_EQ(paused.error().text(), kDownloadPaused);
    const std::vector<std::uint64_t> before = paused_log.completed();
    ASSERT_FALSE(before.empty());
    const std::uint64_t paused_figure = before.back();
    EXPECT_GE(paused_figure, before_check + 2 * kSize);

    context.paused->store(false);
    ProgressLog resumed_log;
    std::atomic<std::uint64_t> read_again{0};
    InstallSeams again;
    again.check_probe = [&](std::size_t, std::uint64_t) { read_again += kCheckBlock; };
    auto resumed = run_install(context, resumed_log, again);
    ASSERT_TRUE(resumed) << resumed.error().text();
    EXPECT_GE(read_again.load(), kept.size() * kSize) << "every linked file is checked again";
    const std::vector<std::uint64_t> figures = resumed_log.completed();
    ASSERT_FALSE(figures.empty());
    std::uint64_t last = paused_figure;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        EXPECT_GE(figures[i], last) << "figure " << i << " after " << paused_figure << " at the pause";
        last = std::max(last, figures[i]);
    }
    EXPECT_EQ(figures.back(), total);
    EXPECT_EQ(installed_sequence(), 2u);
}

}  // namespace
}  // namespace vorlen
