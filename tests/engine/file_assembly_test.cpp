#include "engine/file_assembly.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "engine/chunk_transfer.h"
#include "engine/path_safety.h"
#include "platform/unique_fd.h"
#include "support/random_bytes.h"
#include "support/recording_event_sink.h"
#include "support/served_release.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::read_file;
using testing::RecordingEventSink;
using testing::ServedRelease;

constexpr std::uint64_t kChunk = 4096;

using testing::random_bytes;

std::string thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A served release and a staging folder to assemble it into.
class Assembly : public ::testing::Test {
protected:
    void serve(std::map<std::string, std::string> files) {
        files_ = files;
        release_ = std::make_unique<ServedRelease>(std::move(files), 1, kChunk);
        context_ = release_->context();
        manifest_ = release_->built().manifest;
        staging_ = release_->root() / "staging" / "install-test" / "game";
        fs::create_directories(staging_);
    }

    Expected<void> assemble(const WorkerProbe& probe = {}) {
        pending_ = unique_chunks(manifest_.files);
        seen_.clear();
        last_emission_ = std::chrono::steady_clock::now();
        started_ = last_emission_;
        auto root = RootFolder::open(release_->root());
        if (!root) return std::move(root).error();
        return assemble_game_files(context_, *root, pending_, local_, manifest_, staging_, events_, seen_,
                                   last_emission_, counters_, probe);
    }

    std::size_t chunk_requests() { return release_->server().request_count("/chunks/"); }

    std::map<std::string, std::string> files_;
    std::unique_ptr<ServedRelease> release_;
    EngineContext context_;
    Manifest manifest_;
    fs::path staging_;
    std::vector<const Chunk*> pending_;
    LocalChunkMap local_;
    RecordingEventSink events_;
    std::unordered_set<std::string> seen_;
    std::chrono::steady_clock::time_point last_emission_;
    std::chrono::steady_clock::time_point started_;
    AssemblyCounters counters_;
};

TEST(UniqueChunks, KeepsFirstOccurrencesInFileOrder) {
    auto chunk = [](char c) { return Chunk{std::string(64, c), 1, ChunkEncoding::raw, std::string(64, c), 1}; };
    const std::vector<GameFile> files = {
        {"a", 3, "", false, {chunk('1'), chunk('2'), chunk('1')}},
        {"b", 0, "", false, {}},
        {"c", 2, "", false, {chunk('3'), chunk('2')}},
    };
    const auto pending = unique_chunks(files);
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0], &files[0].chunks[0]);  // refers to the manifest's own records
    EXPECT_EQ(pending[1], &files[0].chunks[1]);
    EXPECT_EQ(pending[2], &files[2].chunks[0]);
}

TEST_F(Assembly, WritesEveryFileWithEightWorkersInRoundRobinAndModes) {
    // 20 distinct chunks over four files, one of them executable.
    serve({{"data/one.bin", random_bytes(5 * kChunk, 1)},
           {"data/two.bin", random_bytes(7 * kChunk + 100, 2)},
           {"three.bin", random_bytes(7 * kChunk, 3)}});
    std::mutex mutex;
    std::map<std::size_t, std::pair<unsigned, std::string>> handled;
    auto result = assemble([&](unsigned worker, std::size_t index) {
        std::lock_guard lock(mutex);
        handled[index] = {worker, thread_name()};
    });
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_EQ(pending_.size(), 21u);  // 20 data chunks and the executable's

    std::set<std::string> names;
    for (const auto& [index, who] : handled) {
        EXPECT_EQ(who.first, index % 8) << index;
        EXPECT_EQ(who.second, "game-download-" + std::to_string(index % 8));
        names.insert(who.second);
    }
    EXPECT_EQ(handled.size(), 21u);
    EXPECT_EQ(names.size(), 8u);

    for (const auto& [path, content] : files_) EXPECT_EQ(read_file(staging_ / path), content) << path;
    struct stat info {};
    ASSERT_EQ(::stat((staging_ / testing::kTestExecutable).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((staging_ / "three.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    EXPECT_EQ(counters_.completed, manifest_.total_bytes);
    EXPECT_EQ(counters_.reused, 0u);
    EXPECT_EQ(chunk_requests(), 21u);
    // Download sizes: each chunk is sent raw or compressed, whichever is smaller.
    std::uint64_t transferred = 0;
    for (const Chunk* c : pending_) transferred += c->download_size;
    EXPECT_EQ(counters_.downloaded.load(), transferred);
}

TEST_F(Assembly, OneChunkStartsOneWorkerAndEmptyFilesStartNone) {
    serve({{"empty/a", ""}, {"empty/b", ""}});
    // Only the executable has content: one chunk, one worker.
    std::set<std::string> names;
    ASSERT_TRUE(assemble([&](unsigned, std::size_t) { names.insert(thread_name()); }));
    EXPECT_EQ(names, std::set<std::string>{"game-download-0"});
    EXPECT_TRUE(fs::is_regular_file(staging_ / "empty/a"));
    EXPECT_EQ(fs::file_size(staging_ / "empty/b"), 0u);

    // A manifest of empty files only: no worker, files checked against the
    // digest of empty input.
    Manifest empty_only = manifest_;
    std::erase_if(empty_only.files, [](const GameFile& f) { return !f.chunks.empty(); });
    empty_only.total_bytes = 0;
    manifest_ = empty_only;
    fs::remove_all(staging_);
    fs::create_directories(staging_);
    bool probed = false;
    ASSERT_TRUE(assemble([&](unsigned, std::size_t) { probed = true; }));
    EXPECT_FALSE(probed);
    EXPECT_TRUE(fs::is_regular_file(staging_ / "empty/a"));
}

// One-chunk files take the stored chunk's file as their own, but two game
// files never share one: the game may change one of them, and here their
// modes differ.
TEST_F(Assembly, IdenticalOneChunkFilesStaySeparateFilesWithTheirOwnModes) {
    const std::string script = "#!/bin/sh\necho vorlen\n";
    serve({{testing::kTestExecutable, script}, {"docs/copy.txt", script}, {"docs/again.txt", script}});
    ASSERT_TRUE(assemble());
    struct stat exe {};
    struct stat copy {};
    struct stat again {};
    ASSERT_EQ(::stat((staging_ / testing::kTestExecutable).c_str(), &exe), 0);
    ASSERT_EQ(::stat((staging_ / "docs/copy.txt").c_str(), &copy), 0);
    ASSERT_EQ(::stat((staging_ / "docs/again.txt").c_str(), &again), 0);
    EXPECT_EQ(exe.st_mode & 07777, 0755u);
    EXPECT_EQ(copy.st_mode & 07777, 0644u);
    EXPECT_EQ(again.st_mode & 07777, 0644u);
    EXPECT_NE(exe.st_ino, copy.st_ino);
    EXPECT_NE(copy.st_ino, again.st_ino);
    EXPECT_NE(exe.st_ino, again.st_ino);
    for (const auto& [path, content] : files_) EXPECT_EQ(read_file(staging_ / path), content) << path;
}

TEST_F(Assembly, RepeatedChunkIsFetchedOnceAndCountedAsReused) {
    const std::string block = random_bytes(kChunk, 9);
    serve({{"a.bin", block}, {"b.bin", block + random_bytes(10, 1)}, {"c.bin", block}});
    ASSERT_TRUE(assemble());
    const auto& shared = manifest_.files[0].chunks[0];
    EXPECT_EQ(release_->server().request_count("/chunks/" + shared.download_sha256), 1u);
    EXPECT_EQ(counters_.reused, 2 * kChunk);
    EXPECT_EQ(read_file(staging_ / "c.bin"), block);
}

TEST_F(Assembly, ChunksFromInstalledFilesAreNotDownloaded) {
    const std::string content = random_bytes(3 * kChunk, 4);
    serve({{"big.bin", content}});
    // An "installed" copy of the file, known to the map chunk by chunk.
    const auto installed = release_->root() / "installed.bin";
    testing::write_file(installed, content);
    for (const GameFile& file : manifest_.files) {
        std::uint64_t offset = 0;
        for (const Chunk& c : file.chunks) {
            if (file.path == "big.bin") local_[c.sha256] = LocalChunk{installed, offset, c.size};
            offset += c.size;
        }
    }
    ASSERT_TRUE(assemble());
    EXPECT_EQ(read_file(staging_ / "big.bin"), content);
    EXPECT_EQ(chunk_requests(), 1u);  // only the executable's chunk
    EXPECT_EQ(counters_.reused, 3 * kChunk);
}

// Files whose chunks all lie in installed files are copied from them; a
// copy that does not match its digest is assembled chunk by chunk, and a
// chunk that no local source holds any more is downloaded once.
TEST_F(Assembly, FilesFromInstalledPiecesAreCopiedAndDamagedCopiesRebuilt) {
    const std::string x = random_bytes(kChunk, 11), shared = random_bytes(kChunk, 12), y = random_bytes(kChunk, 13);
    const std::string p0 = random_bytes(kChunk, 14), p1 = random_bytes(kChunk, 15), p2 = random_bytes(kChunk, 16);
    const std::string z = random_bytes(2 * kChunk, 17), w = random_bytes(2 * kChunk, 18);
    serve({{"a.bin", x + shared}, {"b.bin", p0 + p1 + p2}, {"c.bin", y + shared}, {"d.bin", z}, {"e.bin", w}});
    const fs::path installed = release_->root() / "installed";
    fs::create_directories(installed);
    std::string damaged = shared;
    damaged[100] ^= 1;
    testing::write_file(installed / "one", p0 + p1);
    testing::write_file(installed / "two", "junk!" + p2);  // pieces at any offset of any file
    testing::write_file(installed / "three", x + damaged);
    testing::write_file(installed / "four", y);
    auto digest = [](const std::string& bytes) { return sha256_hex(bytes); };
    local_[digest(p0)] = LocalChunk{installed / "one", 0, kChunk};
    local_[digest(p1)] = LocalChunk{installed / "one", kChunk, kChunk};
    local_[digest(p2)] = LocalChunk{installed / "two", 5, kChunk};
    local_[digest(x)] = LocalChunk{installed / "three", 0, kChunk};
    local_[digest(shared)] = LocalChunk{installed / "three", kChunk, kChunk};
    local_[digest(y)] = LocalChunk{installed / "four", 0, kChunk};
    // Whole installed files: one intact, one damaged after its install.
    std::string damaged_z = z;
    damaged_z[kChunk + 7] ^= 1;
    testing::write_file(installed / "five", damaged_z);
    testing::write_file(installed / "six", w);
    for (const GameFile& file : manifest_.files) {
        if (file.path != "d.bin" && file.path != "e.bin") continue;
        std::uint64_t offset = 0;
        for (const Chunk& c : file.chunks) {
            local_[c.sha256] = LocalChunk{installed / (file.path == "d.bin" ? "five" : "six"), offset, c.size};
            offset += c.size;
        }
    }

    auto assembled = assemble();
    ASSERT_TRUE(assembled) << assembled.error().text();
    for (const auto& [path, content] : files_) EXPECT_EQ(read_file(staging_ / path), content) << path;
    EXPECT_EQ(release_->server().request_count("/chunks/" + digest(shared)), 1u);
    // The damaged piece, the damaged whole file's piece and the executable.
    EXPECT_EQ(chunk_requests(), 3u);
    // Rebuilding a file never writes into the installed file it came from.
    EXPECT_EQ(read_file(installed / "five"), damaged_z);
    EXPECT_EQ(counters_.completed, manifest_.total_bytes);
}

TEST_F(Assembly, ProgressComesFirstAtOnceLastAlwaysAndOtherwiseAtMostEveryTenthSecond) {
    serve({{"slow.bin", random_bytes(6 * kChunk, 5)}});
    // A slow link keeps the assembly busy long enough for timed reports.
    release_->server().set_standing_fault(Fault{.path_prefix = "/chunks/", .bytes_per_second = 8'000});
    ASSERT_TRUE(assemble());
    const auto events = events_.progress();
    ASSERT_GE(events.size(), 3u);
    for (const auto& e : events) {
        EXPECT_EQ(e.progress.phase, "installing");
        EXPECT_EQ(e.progress.total, manifest_.total_bytes);
        EXPECT_TRUE(e.progress.message.starts_with("Preparing ")) << e.progress.message;
    }
    // The last report reaches the total.
    EXPECT_EQ(events.back().progress.completed, manifest_.total_bytes);
    // Before it, reports keep at least 100 ms apart (and from the start),
    // but for the first written chunk's, which comes at once; the bytes
    // under way count too, so it is known by its size alone.
    const auto first_size = manifest_.files[0].chunks[0].size;
    std::size_t at_once = 0;
    auto previous = started_;
    for (auto it = events.begin(); it != events.end() - 1; ++it) {
        if (it->time - previous < std::chrono::milliseconds(100)) {
            ++at_once;
            EXPECT_GE(it->progress.completed, first_size);
        }
        previous = it->time;
    }
    EXPECT_LE(at_once, 1u);
    for (std::size_t k = 1; k < events.size(); ++k)
        EXPECT_GE(events[k].progress.completed, events[k - 1].progress.completed);
}

TEST_F(Assembly, WorkerFailuresReachTheCoordinator) {
    serve({{"a.bin", random_bytes(2 * kChunk, 6)}});
    release_->server().set_standing_fault(Fault{.path_prefix = "/chunks/", .status = 500});
    auto result = assemble();
    ASSERT_FALSE(result);
    EXPECT_TRUE(
        result.error().text().starts_with(std::string(kThreeAttemptsFailed) + ": HTTP status server error (500"))
        << result.error().text();
    // The first chunk's worker tried three times and ended with its error.
    EXPECT_EQ(release_->server().request_count("/chunks/" + pending_[0]->download_sha256), 3u);
}

TEST_F(Assembly, AWorkerThatThrowsIsReportedAndEveryThreadEnds) {
    serve({{"a.bin", random_bytes(4 * kChunk, 7)}});
    auto result = assemble([](unsigned worker, std::size_t) {
        if (worker == 2) throw std::runtime_error("boom");
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "A game download worker stopped unexpectedly.");
}

// A sink that throws stands for any exception on the coordinator's side.
// The workers still run while it unwinds; the one held back here reads the
// copy plan only after the throw, which must find the plan still alive (the
// sanitizer build reports a read of freed memory otherwise).
TEST_F(Assembly, AThrowOnTheCoordinatorLeavesThePlanAliveUntilEveryWorkerEnds) {
    serve({{"a.bin", random_bytes(4 * kChunk, 19)}});
    class ThrowingSink final : public EventSink {
    public:
        std::atomic<bool> thrown{false};
        Expected<void> emit(std::string_view, std::string) override {
            thrown = true;
            throw std::runtime_error("sink gone");
        }
    } sink;
    pending_ = unique_chunks(manifest_.files);
    last_emission_ = std::chrono::steady_clock::now();
    auto root = RootFolder::open(release_->root());
    ASSERT_TRUE(root);
    auto result = assemble_game_files(context_, *root, pending_, local_, manifest_, staging_, sink, seen_,
                                      last_emission_, counters_, [&](unsigned worker, std::size_t) {
                                          if (worker == 0) return;
                                          for (int i = 0; i < 500 && !sink.thrown; ++i)
                                              std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                      });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "sink gone");
}

// What the player's other programs may do to the root while files are
// assembled. Nothing the engine writes may land outside the root, and no
// game file may share its bytes with a file outside it.
TEST_F(Assembly, EntriesChangedDuringTheAssemblyNeverTakeAWriteOutsideTheRoot) {
    enum class Change { staging_folder_to_link, hard_link_at_a_file_name, downloads_to_link };
    struct Case {
        const char* name;
        Change change;
        bool succeeds;
    };
    const Case cases[] = {
        {"a staging folder swapped for a link", Change::staging_folder_to_link, false},
        {"a hard link planted at a game file's name", Change::hard_link_at_a_file_name, true},
        {"the chunk store swapped for a link", Change::downloads_to_link, false},
    };
    // In one step, as another program's rename would: a swap in two steps
    // leaves a moment with no folder at all, which the engine refuses
    // differently.
    auto swap_for_link = [](const fs::path& folder, const fs::path& target) {
        const fs::path link = folder.string() + "-link";
        fs::create_directory_symlink(target, link);
        if (::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0)
            throw std::system_error(errno, std::generic_category(), "swap " + folder.string());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files;
        for (int k = 0; k < 24; ++k) files["sub/" + std::to_string(100 + k) + ".bin"] = random_bytes(kChunk, 30 + k);
        serve(files);
        const fs::path outside = release_->root().parent_path() / "outside";
        fs::create_directories(outside);
        testing::write_file(outside / "victim", "keep me");
        const fs::path sub = staging_ / "sub";
        const fs::path downloads = release_->root() / "downloads";
        const fs::path first_file = sub / "100.bin";
        const fs::path later_file = sub / "123.bin";
        std::once_flag changed;
        auto result = assemble([&](unsigned, std::size_t index) {
            if (index < 12) return;
            // Once the coordinator has begun writing into the folder.
            for (int i = 0; i < 500 && !fs::exists(first_file); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::call_once(changed, [&] {
                switch (c.change) {
                    case Change::staging_folder_to_link: swap_for_link(sub, outside); break;
                    case Change::hard_link_at_a_file_name: fs::create_hard_link(outside / "victim", later_file); break;
                    case Change::downloads_to_link: swap_for_link(downloads, outside); break;
                }
            });
        });
        EXPECT_EQ(result.ok(), c.succeeds) << (result ? "" : result.error().text());
        if (!result) {
            const fs::path link = c.change == Change::downloads_to_link ? downloads : sub;
            EXPECT_TRUE(result.error().text().ends_with(std::string(kSymbolicLinkInPath) + ": " + link.string()))
                << result.error().text();
        } else {
            EXPECT_EQ(read_file(later_file), files_.at("sub/123.bin"));
        }
        std::vector<std::string> outside_entries;
        for (const auto& entry : fs::directory_iterator(outside)) outside_entries.push_back(entry.path().filename());
        EXPECT_EQ(outside_entries, std::vector<std::string>{"victim"});
        EXPECT_EQ(read_file(outside / "victim"), "keep me");
        EXPECT_EQ(fs::hard_link_count(outside / "victim"), 1u);
        fs::remove_all(outside);
    }
}

// The root replaced by another folder before any worker takes a chunk:
// every thread keeps to the folder the job opened, so the assembly ends
// there and the folder now at the root's path gets nothing.
TEST_F(Assembly, ARootReplacedMidAssemblyGetsNothingOfTheJob) {
    std::map<std::string, std::string> files;
    for (int k = 0; k < 24; ++k) files["sub/" + std::to_string(100 + k) + ".bin"] = random_bytes(kChunk, 60 + k);
    serve(files);
    const fs::path root = release_->root();
    const fs::path opened = root.parent_path() / "opened-root";
    const fs::path staging_in_root = fs::relative(staging_, root);
    std::once_flag replaced;
    auto result = assemble([&](unsigned, std::size_t) {
        // The other workers wait here until the first has replaced it.
        std::call_once(replaced, [&] {
            fs::rename(root, opened);
            for (const fs::path& folder : {staging_, root / "downloads", root / "versions"})
                fs::create_directories(folder);
        });
    });
    ASSERT_TRUE(result) << result.error().text();
    for (const auto& [path, content] : files) EXPECT_EQ(read_file(opened / staging_in_root / path), content) << path;
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) written.push_back(entry.path().string());
    EXPECT_EQ(written, std::vector<std::string>{});
}

// A game file that is a second name of the chunk store's file or of an
// installed file changes whenever that file is written. A write through the
// other name after the file was linked, and before the assembly ends, must
// not give a game file with other bytes: it is rebuilt, never written
// through the other name.
TEST_F(Assembly, AFileSharingItsBytesIsCheckedAfterItsOtherNameCanChangeIt) {
    enum class Other { store_file, installed_file };
    for (const Other other : {Other::store_file, Other::installed_file}) {
        SCOPED_TRACE(other == Other::store_file ? "store file" : "installed file");
        std::map<std::string, std::string> files{{"a.bin", random_bytes(2 * kChunk, 40)}};
        if (other == Other::store_file) files["a.bin"] = random_bytes(kChunk, 40);
        for (int k = 0; k < 16; ++k) files["b" + std::to_string(10 + k) + ".bin"] = random_bytes(kChunk, 41 + k);
        serve(files);
        local_.clear();
        const GameFile& shared = manifest_.files.front();
        ASSERT_EQ(shared.path, "a.bin");
        fs::path other_name = release_->root() / "downloads" / shared.sha256;
        if (other == Other::installed_file) {
            other_name = release_->root() / "installed.bin";
            testing::write_file(other_name, files_.at("a.bin"));
            std::uint64_t offset = 0;
            for (const Chunk& c : shared.chunks) {
                local_[c.sha256] = LocalChunk{other_name, offset, c.size};
                offset += c.size;
            }
        }
        const fs::path staged = staging_ / "a.bin";
        std::once_flag written;
        auto result = assemble([&](unsigned, std::size_t index) {
            if (index < 8) return;
            for (int i = 0; i < 500 && !fs::exists(staged); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::call_once(written, [&] {
                ASSERT_TRUE(fs::equivalent(staged, other_name));
                const platform::UniqueFd fd(::open(other_name.c_str(), O_WRONLY | O_CLOEXEC));
                ASSERT_EQ(::pwrite(fd.get(), "!", 1, 7), 1);
            });
        });
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_EQ(read_file(staged), files_.at("a.bin"));
        EXPECT_FALSE(fs::equivalent(staged, other_name));
        // The installed file is the old version's to keep; a damaged store
        // file is dropped and its chunk fetched again.
        if (other == Other::installed_file) {
            EXPECT_EQ(read_file(other_name)[7], '!');
        }
    }
}

TEST_F(Assembly, PauseWhileWaitingForASlowWorkerEndsTheAssembly) {
    serve({{"a.bin", random_bytes(2 * kChunk, 8)}});
    // The first chunk stalls long; the pause must not wait for it.
    release_->server().set_standing_fault(
        Fault{.path_prefix = "/chunks/" + manifest_.files[0].chunks[0].download_sha256,
              .stall_before_head = std::chrono::seconds(600)});
    std::thread pauser([&] {
        while (chunk_requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        context_.paused->store(true);
    });
    auto result = assemble();
    pauser.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), kDownloadPaused);
    release_->server().stop();
}

TEST_F(Assembly, AFileWhoseDigestDiffersStopsTheAssembly) {
    serve({{"a.bin", random_bytes(kChunk, 9)}, {"b.bin", random_bytes(kChunk, 10)}});
    manifest_.files[0].sha256 = std::string(64, '0');
    const std::string first = manifest_.files[0].path;
    auto result = assemble();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "File verification failed: " + first);
    EXPECT_FALSE(fs::exists(staging_ / manifest_.files[1].path));  // nothing after it is written
}

}  // namespace
}  // namespace vorlen
