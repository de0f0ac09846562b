// The rules of the install job's progress figures, fed by hand, and what a
// resumed job finds kept in the chunk store.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/install_ledger.h"
#include "engine/kept_chunks.h"
#include "engine/root_folder.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

constexpr std::uint64_t kTotal = 1000;

TEST(InstallLedger, CountsEachChunkOnceFromKeptOrObtainedToWritten) {
    InstallLedger ledger({.total = kTotal, .kept = 300});
    // What an earlier run kept counts from the first figure; what the
    // fetchers obtain counts before it is written.
    EXPECT_EQ(ledger.completed_figure(0), 300u);
    EXPECT_EQ(ledger.completed_figure(150), 450u);
    // Handed over and written, a chunk counts once, kept or obtained.
    ledger.taken(250);
    ledger.written(250);
    EXPECT_EQ(ledger.completed_figure(150), 450u);
    EXPECT_EQ(ledger.completed_figure(250), 550u);
    EXPECT_EQ(ledger.completed(), 250u) << "only what is written is done for good";
    EXPECT_EQ(ledger.reused_bytes(), 0u) << "a kept chunk is reused when it is written";
}

TEST(InstallLedger, IsFullOnlyOnceEveryFileIsInPlaceAndNeverGoesBack) {
    InstallLedger ledger({.total = kTotal});
    ledger.written(500);
    EXPECT_EQ(ledger.completed_figure(300), 800u);
    // Between a chunk's hand-over and its write the sum dips; the figure
    // shown holds.
    ledger.taken(300);
    EXPECT_EQ(ledger.completed_figure(300), 800u);
    ledger.written(500);
    EXPECT_EQ(ledger.completed_figure(300), kTotal - 1);
    ledger.all_in_place();
    EXPECT_EQ(ledger.completed_figure(0), kTotal);
    EXPECT_EQ(ledger.last_figure(), kTotal);
}

TEST(InstallLedger, CopiesCountAsWrittenAndReusedLinksAsReusedUntilFoundIntact) {
    InstallLedger ledger({.total = kTotal});
    ledger.copies(200, 500);
    EXPECT_EQ(ledger.completed(), 200u);
    EXPECT_EQ(ledger.reused_bytes(), 700u);
    ledger.copies(200, 500);  // the same totals again add nothing
    EXPECT_EQ(ledger.reused_bytes(), 700u);
    ledger.found_intact() += 300;
    EXPECT_EQ(ledger.completed(), 500u);
    EXPECT_EQ(ledger.completed_figure(0), 500u);
    // A linked file found changed is rebuilt from what is at hand.
    ledger.reuse_withdrawn(200);
    EXPECT_EQ(ledger.reused_bytes(), 500u);
}

// What an earlier run's final check found intact counts from the first
// figure; this run's check adds to the figure only beyond it.
TEST(InstallLedger, HoldsWhatAnEarlierCheckFoundUntilThisOnePassesIt) {
    struct Case {
        std::uint64_t before;
        std::uint64_t found;
        std::uint64_t figure;
        std::uint64_t found_by_any;
    };
    for (const Case& c : std::vector<Case>{{400, 0, 600, 400},
                                           {400, 250, 600, 400},
                                           {400, 400, 600, 400},
                                           {400, 500, 700, 500},
                                           {0, 300, 500, 300}}) {
        SCOPED_TRACE("before " + std::to_string(c.before) + " found " + std::to_string(c.found));
        InstallLedger ledger({.total = kTotal, .checked_before = c.before});
        ledger.written(200);
        ledger.found_intact() += c.found;
        EXPECT_EQ(ledger.completed_figure(0), c.figure);
        EXPECT_EQ(ledger.found_by_any_check(), c.found_by_any);
        EXPECT_EQ(ledger.found_by_this_check(), c.found);
        EXPECT_EQ(ledger.completed(), 200 + c.found) << "done for good is only this run's";
    }
}

TEST(KeptChunks, ShareGrowsWithTheTransferAndIsWholeOnlyAtItsEnd) {
    const Chunk zstd{
        .sha256 = "a", .size = 3000, .encoding = ChunkEncoding::zstd, .download_sha256 = "b", .download_size = 1001};
    EXPECT_EQ(share_of_chunk(zstd, 0), 0u);
    EXPECT_EQ(share_of_chunk(zstd, 500), 1498u);
    EXPECT_EQ(share_of_chunk(zstd, 1000), 2997u);
    EXPECT_EQ(share_of_chunk(zstd, 1001), 3000u);
    EXPECT_EQ(share_of_chunk(zstd, 5000), 3000u);
    const Chunk empty{
        .sha256 = "c", .size = 0, .encoding = ChunkEncoding::raw, .download_sha256 = "c", .download_size = 0};
    EXPECT_EQ(share_of_chunk(empty, 10), 0u);
}

// A chunk store as a pause leaves it, with what a resumed run must not
// count: a store file of the wrong length, a part file with a second name
// (it starts over), a part file longer than its transfer, a link, and a
// chunk copied with its file.
TEST(KeptChunks, CountsVerifiedChunksWholeAndPartFilesTheRunContinues) {
    TempDir dir;
    const fs::path downloads = dir.path() / "downloads";
    fs::create_directories(downloads);
    auto chunk = [](const std::string& name, std::uint64_t size, std::uint64_t download_size) {
        return Chunk{.sha256 = name,
                     .size = size,
                     .encoding = ChunkEncoding::zstd,
                     .download_sha256 = name + "-dl",
                     .download_size = download_size};
    };
    const std::vector<Chunk> chunks{chunk("whole", 100, 50),     chunk("short", 100, 50),
                                    chunk("part", 400, 200),     chunk("linked", 100, 100),
                                    chunk("overlong", 100, 100), chunk("symlink", 100, 100),
                                    chunk("deferred", 100, 100), chunk("absent", 100, 100)};
    write_file(downloads / "whole", std::string(100, 'w'));
    write_file(downloads / "short", std::string(99, 's'));
    write_file(downloads / "part-dl.part", std::string(50, 'p'));
    write_file(downloads / "linked-dl.part", std::string(30, 'l'));
    fs::create_hard_link(downloads / "linked-dl.part", dir.path() / "elsewhere");
    write_file(downloads / "overlong-dl.part", std::string(101, 'o'));
    write_file(dir.path() / "target", std::string(100, 't'));
    fs::create_symlink(dir.path() / "target", downloads / "symlink");
    write_file(downloads / "deferred", std::string(100, 'd'));

    std::vector<const Chunk*> pending;
    for (const Chunk& c : chunks) pending.push_back(&c);
    std::vector<bool> deferred(chunks.size(), false);
    deferred[6] = true;
    const auto root = RootFolder::open(dir.path());
    ASSERT_TRUE(root) << root.error().text();

    const KeptChunks kept = find_kept_chunks(*root, pending, deferred);
    EXPECT_EQ(kept.chunks.size(), 2u);
    EXPECT_EQ(kept.of(chunks[0]).bytes, 100u);
    EXPECT_EQ(kept.of(chunks[0]).download_bytes, 50u);
    EXPECT_EQ(kept.of(chunks[2]).bytes, 100u);
    EXPECT_EQ(kept.of(chunks[2]).download_bytes, 50u);
    EXPECT_EQ(kept.bytes, 200u);
}

}  // namespace
}  // namespace vorlen
