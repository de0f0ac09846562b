// What the progress events of an install, an update and a repair tell the
// page, held against what the server sent and what lay in the staging folder
// at the moment of each event.

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/event_sink.h"
#include "engine/install_job.h"
#include "engine/install_progress.h"
#include "engine/install_state.h"
#include "net/sha256_hex.h"
#include "support/random_bytes.h"
#include "support/served_release.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::random_bytes;
using testing::read_file;
using testing::ServedRelease;
using testing::write_file;

constexpr std::uint64_t kChunk = 16384;
// Slow enough that a progress report comes every few hundred bytes of a
// chunk, and that at most a few hundred bytes per connection are in flight.
constexpr std::uint64_t kBytesPerSecond = 20000;
// Long enough that a stall only ends early because the test saw what it
// waited for; ending by itself means that never came.
constexpr auto kStallGuard = std::chrono::seconds(20);

struct Observed {
    InstallProgress progress;
    std::uint64_t served = 0;   // chunk body bytes the server had handed out by then
    bool all_in_place = false;  // every game file staged with its signed digest
};

// Records every event with the server's byte count and, at 100%, whether
// the staging folder held every file. Once `release_when` holds for an
// event, the server's stalls are ended (at that event and every later one,
// in case a stall had not yet begun).
class ObservingSink final : public EventSink {
public:
    ObservingSink(testing::HttpsTestServer& server, fs::path root, const Manifest& manifest,
                  std::function<bool(const InstallProgress&)> release_when)
        : server_(server), root_(std::move(root)), manifest_(manifest), release_when_(std::move(release_when)) {}

    Expected<void> emit(std::string_view event, std::string payload) override {
        if (event != kInstallProgressEvent) return success();
        const auto json = nlohmann::json::parse(payload);
        Observed seen;
        seen.progress.phase = json.at("phase").get<std::string>();
        seen.progress.completed = json.at("completed").get<std::uint64_t>();
        seen.progress.total = json.at("total").get<std::uint64_t>();
        seen.progress.downloaded = json.at("downloaded").get<std::uint64_t>();
        seen.progress.reused = json.at("reused").get<std::uint64_t>();
        seen.served = server_.body_bytes_sent("/chunks/");
        if (seen.progress.phase == kPhaseInstalling && seen.progress.completed == seen.progress.total)
            seen.all_in_place = staged_files_match();
        if (released_ || (release_when_ && release_when_(seen.progress))) {
            released_ = true;
            server_.end_stalls();
        }
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(seen));
        return success();
    }

    [[nodiscard]] std::vector<Observed> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    bool staged_files_match() const {
        std::vector<fs::path> staging;
        for (const auto& entry : fs::directory_iterator(root_ / "staging")) staging.push_back(entry.path());
        if (staging.size() != 1) return false;
        return std::all_of(manifest_.files.begin(), manifest_.files.end(), [&](const GameFile& file) {
            const auto path = staging.front() / "game" / file.path;
            return fs::is_regular_file(path) && sha256_hex(read_file(path)) == file.sha256;
        });
    }

    testing::HttpsTestServer& server_;
    fs::path root_;
    const Manifest& manifest_;
    std::function<bool(const InstallProgress&)> release_when_;
    bool released_ = false;
    mutable std::mutex mutex_;
    std::vector<Observed> events_;
};

class InstallProgressTruth : public ::testing::Test {
protected:
    static std::map<std::string, std::string> first_files() {
        return {{"data/levels.pak", random_bytes(4 * kChunk, 1)},
                {"data/world.pak", random_bytes(6 * kChunk, 2)},
                {"readme.txt", "welcome"}};
    }

    void SetUp() override {
        release_.server().set_standing_fault(Fault{.path_prefix = "/chunks/", .bytes_per_second = kBytesPerSecond});
    }

    // Runs one job with every chunk throttled; returns its events.
    std::vector<Observed> run(std::function<bool(const InstallProgress&)> release_when = {}) {
        release_.server().clear_requests();
        ObservingSink sink(release_.server(), release_.root(), manifest(), std::move(release_when));
        auto status = run_install(context_, sink);
        EXPECT_TRUE(status) << status.error().text();
        served_ = release_.server().body_bytes_sent("/chunks/");
        return sink.events();
    }

    // Stalls the next request for `chunk` halfway through its body.
    void stall_halfway(const Chunk& chunk) {
        release_.server().add_fault(Fault{.path_prefix = "/chunks/" + chunk.download_sha256,
                                          .stall_after = chunk.download_size / 2,
                                          .stall_for = kStallGuard,
                                          .bytes_per_second = kBytesPerSecond});
    }

    const Manifest& manifest() const { return release_.built().manifest; }
    const GameFile& file(const std::string& path) const {
        for (const auto& f : manifest().files)
            if (f.path == path) return f;
        throw std::runtime_error("no file " + path);
    }
    fs::path current_game() const {
        return release_.root() / "versions" / load_state(release_.root())->current->directory / "game";
    }

    // What holds for every job: the bar never goes back, reaches 100% only
    // once every file is in place and ends there, and "downloaded" is what
    // the server sent, within the bytes in flight while running and exactly
    // at the end.
    void expect_truthful(const std::vector<Observed>& events) const {
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().progress.phase, kPhaseChecking);
        EXPECT_EQ(events.back().progress.phase, kPhaseComplete);
        EXPECT_EQ(events[events.size() - 2].progress.phase, kPhaseInstalling);
        EXPECT_EQ(events[events.size() - 2].progress.completed, manifest().total_bytes) << "ends at 100%";
        std::uint64_t before = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const auto& [p, served, in_place] = events[i];
            SCOPED_TRACE("event " + std::to_string(i) + " " + p.phase + " completed " + std::to_string(p.completed) +
                         " downloaded " + std::to_string(p.downloaded) + " served " + std::to_string(served));
            if (i > 0) {
                EXPECT_EQ(p.total, manifest().total_bytes);
            }
            EXPECT_GE(p.completed, before) << "went back";
            before = p.completed;
            if (p.phase == kPhaseInstalling && p.completed == p.total) {
                EXPECT_TRUE(in_place) << "100% too early";
            }
            EXPECT_LE(p.downloaded, served);
            EXPECT_LE(served - std::min(served, p.downloaded), kChunk) << "downloaded lags the server";
        }
        EXPECT_EQ(events.back().progress.downloaded, served_);
    }

    ServedRelease release_{first_files(), 1, kChunk};
    EngineContext context_ = release_.context();
    std::uint64_t served_ = 0;  // chunk body bytes the server sent in the last job
};

TEST_F(InstallProgressTruth, AFreshInstallCountsDownloadedBytesAsTheyArrive) {
    const auto events = run();
    expect_truthful(events);
    // Nothing is local: the bar follows the bytes received, not only the
    // chunks the files have been written from (up to sixteen chunks behind).
    for (const auto& [p, served, in_place] : events) {
        if (p.phase != kPhaseInstalling) continue;
        const auto gap = std::max(p.completed, p.downloaded) - std::min(p.completed, p.downloaded);
        EXPECT_LE(gap, kChunk) << "completed " << p.completed << " downloaded " << p.downloaded;
    }
    EXPECT_EQ(events.back().progress.reused, 0u);
}

TEST_F(InstallProgressTruth, AnUpdateCountsLinkedFilesWhileTheChangedOneDownloads) {
    ASSERT_TRUE(run().size());
    auto files = first_files();
    files["data/levels.pak"] = random_bytes(4 * kChunk, 3);
    release_.publish(files, 2, [](auto& o) { o.chunk_size = kChunk; });
    const auto& levels = file("data/levels.pak");
    const std::uint64_t unchanged = manifest().total_bytes - levels.size;
    // The changed file comes first in manifest order and its first chunk
    // waits until the files kept from the installed version are counted as
    // reused. (As done, they count once the final check has found them
    // intact: see shared_file_check_test.)
    stall_halfway(levels.chunks.front());
    const auto events = run([&](const InstallProgress& p) { return p.reused == unchanged; });
    expect_truthful(events);
    const bool counted_while_downloading = std::any_of(events.begin(), events.end(), [&](const Observed& o) {
        return o.progress.phase == kPhaseInstalling && o.progress.reused == unchanged &&
               o.progress.downloaded < served_;
    });
    EXPECT_TRUE(counted_while_downloading);
    EXPECT_EQ(events.back().progress.reused, unchanged);
    EXPECT_EQ(read_file(current_game() / "data/levels.pak"), files["data/levels.pak"]);
}

TEST_F(InstallProgressTruth, ARepairShowsTheDamagedChunkDownloadingBelowFullProgress) {
    ASSERT_TRUE(run().size());
    const auto world = current_game() / "data/world.pak";
    auto content = read_file(world);
    content[3 * kChunk + 5] ^= 0x5a;
    write_file(world, content);
    const Chunk& damaged = file("data/world.pak").chunks[3];
    stall_halfway(damaged);
    const std::uint64_t half = damaged.download_size / 2;
    const auto events = run([&](const InstallProgress& p) { return p.downloaded >= half; });
    expect_truthful(events);
    const auto at_half = std::find_if(events.begin(), events.end(), [&](const Observed& o) {
        return o.progress.phase == kPhaseInstalling && o.progress.downloaded == half;
    });
    ASSERT_NE(at_half, events.end());
    // The damaged piece counts as it comes: half of it is still to do, and
    // the figure moves on with the rest of its download.
    EXPECT_LE(at_half->progress.completed + damaged.size / 2, at_half->progress.total);
    const bool moved_with_the_download = std::any_of(at_half, events.end(), [&](const Observed& o) {
        return o.progress.phase == kPhaseInstalling && o.progress.completed > at_half->progress.completed &&
               o.progress.completed < o.progress.total;
    });
    EXPECT_TRUE(moved_with_the_download);
    EXPECT_EQ(served_, damaged.download_size);
    EXPECT_EQ(events.back().progress.reused, manifest().total_bytes - damaged.size);
    EXPECT_EQ(read_file(current_game() / "data/world.pak"), first_files()["data/world.pak"]);
}

// A resumed install starts from the chunks an earlier run kept in the
// store: its first figure counts them already, where the workers, which
// run at most two chunks ahead each, would only read them back bit by bit.
TEST_F(InstallProgressTruth, AResumeCountsTheKeptChunksFromItsFirstFigure) {
    auto files = first_files();
    files["data/kept.pak"] = random_bytes(40 * kChunk, 4);
    release_.publish(files, 2, [](auto& o) { o.chunk_size = kChunk; });
    const GameFile& kept_file = file("data/kept.pak");
    // What a paused run leaves: the store holds every chunk of kept.pak but
    // its first, whose download now stalls.
    std::uint64_t kept = 0;
    fs::create_directories(release_.root() / "downloads");
    for (std::size_t i = 1; i < kept_file.chunks.size(); ++i) {
        const Chunk& chunk = kept_file.chunks[i];
        const auto stored = release_.root() / "downloads" / chunk.sha256;
        write_file(stored, files["data/kept.pak"].substr(i * kChunk, chunk.size));
        ASSERT_EQ(fs::file_size(stored), chunk.size);
        kept += chunk.size;
    }
    stall_halfway(kept_file.chunks.front());
    const auto events = run([&](const InstallProgress& p) { return p.completed >= kept; });
    expect_truthful(events);
    const auto first = std::find_if(events.begin(), events.end(),
                                    [](const Observed& o) { return o.progress.phase == kPhaseInstalling; });
    ASSERT_NE(first, events.end());
    EXPECT_GE(first->progress.completed, kept);
    EXPECT_EQ(first->progress.reused, 0u) << "reused counts a chunk when it is written";
    EXPECT_EQ(events.back().progress.reused, kept);
}

// The chunks a paused run was downloading are continued by range: the
// bytes they already have count from the resumed run's first figure too,
// not only once each download ends.
TEST_F(InstallProgressTruth, AResumeCountsThePartlyDownloadedChunksFromItsFirstFigure) {
    auto files = first_files();
    files["data/kept.pak"] = random_bytes(40 * kChunk, 5);
    release_.publish(files, 2, [](auto& o) { o.chunk_size = kChunk; });
    const GameFile& kept_file = file("data/kept.pak");
    // What a pause in the middle of every download leaves: the first half
    // of each chunk's transfer of kept.pak in its part file. Its first
    // chunk's download stalls at once.
    std::map<std::string, fs::path> served_chunks;
    for (const auto& entry : fs::recursive_directory_iterator(release_.served()))
        served_chunks[entry.path().filename().string()] = entry.path();
    std::uint64_t kept = 0;
    std::uint64_t kept_transfer = 0;
    std::uint64_t transfer = 0;
    fs::create_directories(release_.root() / "downloads");
    for (std::size_t i = 0; i < kept_file.chunks.size(); ++i) {
        const Chunk& chunk = kept_file.chunks[i];
        transfer += chunk.download_size;
        if (i == 0) continue;
        ASSERT_TRUE(served_chunks.contains(chunk.download_sha256));
        const std::string bytes = read_file(served_chunks[chunk.download_sha256]);
        ASSERT_EQ(bytes.size(), chunk.download_size);
        const std::uint64_t half = chunk.download_size / 2;
        write_file(release_.root() / "downloads" / (chunk.download_sha256 + ".part"), bytes.substr(0, half));
        kept += half * chunk.size / chunk.download_size;
        kept_transfer += half;
    }
    release_.server().add_fault(Fault{.path_prefix = "/chunks/" + kept_file.chunks.front().download_sha256,
                                      .stall_after = 0,
                                      .stall_for = kStallGuard,
                                      .bytes_per_second = kBytesPerSecond});
    const auto events = run([&](const InstallProgress& p) { return p.completed >= kept; });
    expect_truthful(events);
    const auto first = std::find_if(events.begin(), events.end(),
                                    [](const Observed& o) { return o.progress.phase == kPhaseInstalling; });
    ASSERT_NE(first, events.end());
    EXPECT_GE(first->progress.completed, kept);
    // Random bytes are sent raw: what is under way counts byte for byte.
    EXPECT_LE(first->progress.completed, kept + first->progress.downloaded) << "counts more than it kept";
    // The part files were continued, not downloaded again.
    EXPECT_LE(served_, manifest().total_bytes - kept_file.size + transfer - kept_transfer);
    EXPECT_EQ(read_file(current_game() / "data/kept.pak"), files["data/kept.pak"]);
}

}  // namespace
}  // namespace vorlen
