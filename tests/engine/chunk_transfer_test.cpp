/*
 * Tests the chunk transfer engine against real files and a local test server. verify_chunk_data is
 * checked on a table of raw, zstd and corrupted inputs, once with fresh buffers and then twice
 * more through one shared ChunkWorkspace. download_chunk is driven through the DownloadChunk
 * fixture, whose ServedRelease answers requests and takes injected Faults; cases cover the
 * resumable part file and its Range header, byte counting, pause and stop, and links. The
 * ChunkStore fixture covers moving chunks into the downloads folder and reusing staged or
 * installed copies. Cases inside one test share fixture state, so each loop resets the part file,
 * faults, requests and counters before calling.
 */
#include "engine/chunk_transfer.h"

#include <unistd.h>
#include <zstd.h>

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/random_bytes.h"
#include "support/served_release.h"

namespace vorlen {
namespace {

using testing::Fault;
using testing::read_file;
using testing::ServedRelease;
using testing::write_file;

using testing::random_bytes;

// Compresses into one frame; `window_log` > 0 forces the frame's declared
// window (the content size is then left out of the header, so the decoder
// must trust the window).
std::string zstd_compress(std::string_view data, int window_log = 0) {
    // A fresh context per call, so the window settings of one call never carry into the next.
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (window_log > 0) {
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    }
    // The bound plus slack lets one output buffer hold the whole frame, so the end loop below
    // never has to grow it.
    std::string out(ZSTD_compressBound(data.size()) + 64, '\0');
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    ZSTD_outBuffer sink{out.data(), out.size(), 0};
    // Feeding the input before ending keeps the compressor from learning the
    // size up front and shrinking the window to fit it.
    ZSTD_compressStream2(cctx, &sink, &in, ZSTD_e_continue);
    // compressStream2 returns the bytes still to flush; looping until 0 ends the frame completely.
    while (ZSTD_compressStream2(cctx, &sink, &in, ZSTD_e_end) != 0) {}
    ZSTD_freeCCtx(cctx);
    // Trims the unused tail of the buffer sized by the bound.
    out.resize(sink.pos);
    return out;
}

// The plain digest and size come from `plain`, the transfer digest and size from `transferred`; a
// raw chunk passes the same string twice.
Chunk chunk_for(std::string_view plain, std::string_view transferred, ChunkEncoding encoding) {
    return Chunk{sha256_hex(plain), plain.size(), encoding, sha256_hex(transferred), transferred.size()};
}

// Folds success or failure into one string so a case table can hold a single expected text.
std::string text_of(const Expected<std::string>& result) { return result ? "ok" : result.error().text(); }

// Both digests must be lower-case hex; any other letter case fails the comparison.
TEST(Sha256Hex, IsLowerCaseHex) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(VerifyChunkData, ChecksBothDigestsAndTheDecodedSize) {
    // A long run of one byte compresses well, and the random tail keeps the data from being
    // trivial.
    const std::string plain = std::string(40'000, 'v') + random_bytes(1000, 1);
    const std::string packed = zstd_compress(plain);
    const Chunk zstd = chunk_for(plain, packed, ChunkEncoding::zstd);
    const Chunk raw = chunk_for(plain, plain, ChunkEncoding::raw);

    // A frame that asks for an 8 MiB window, though its content is small.
    const std::string wide = zstd_compress(plain, 23);
    // Two frames back to back decode as one chunk.
    const std::string half_a = plain.substr(0, 20'000), half_b = plain.substr(20'000);
    // Each half is its own frame; the "two frames" case expects the decoder to continue across the
    // boundary into one chunk.
    const std::string two_frames = zstd_compress(half_a) + zstd_compress(half_b);
    // One byte shorter and one byte longer than `plain`, so the decoded-size check is hit from
    // both sides while the chunk still declares the full size.
    const std::string shorter_plain = plain.substr(0, plain.size() - 1);
    const std::string shorter_packed = zstd_compress(shorter_plain);
    const std::string longer_packed = zstd_compress(plain + "x");

    // Copies a valid chunk and changes one field, so each case differs from a good chunk in
    // exactly one way.
    auto with = [](Chunk c, auto change) {
        change(c);
        return c;
    };
    // zstd failures are expected as this sentence, then ": " and the decoder's own error name.
    const std::string compressed_invalid = "Compressed game data is invalid or exceeds its declared size.";
    struct Case {
        const char* name;
        std::string data;
        Chunk chunk;
        std::string expected;
    };
    // The "raw one byte short" case keeps the full-size chunk, yet expects the checksum message
    // rather than a size message. In "not zstd", 100 plain bytes are declared as a zstd chunk. In
    // "bad metadata", "ABC" is not a 64-character digest and gets the metadata message instead of
    // a checksum one.
    const Case cases[] = {
        {"raw", plain, raw, "ok"},
        {"zstd", packed, zstd, "ok"},
        {"two frames", two_frames, chunk_for(plain, two_frames, ChunkEncoding::zstd), "ok"},
        {"raw wrong digest", plain, with(raw, [](Chunk& c) { c.sha256 = c.download_sha256 = sha256_hex("x"); }),
         "Downloaded data failed checksum verification."},
        {"raw one byte short", plain.substr(1), raw, "Downloaded data failed checksum verification."},
        {"transfer digest differs", packed, with(zstd, [](Chunk& c) { c.download_sha256 = sha256_hex("x"); }),
         "Downloaded data failed checksum verification."},
        {"window above 2 MiB", wide, chunk_for(plain, wide, ChunkEncoding::zstd),
         compressed_invalid + ": Frame requires too much memory for decoding"},
        {"decodes to more than size", longer_packed, chunk_for(plain, longer_packed, ChunkEncoding::zstd),
         compressed_invalid + ": Destination buffer is too small"},
        {"decodes to less than size", shorter_packed, chunk_for(plain, shorter_packed, ChunkEncoding::zstd),
         "Decompressed chunk has an invalid size."},
        {"truncated frame", packed.substr(0, packed.size() - 3),
         chunk_for(plain, packed.substr(0, packed.size() - 3), ChunkEncoding::zstd),
         compressed_invalid + ": Src size is incorrect"},
        {"not zstd", plain.substr(0, 100), chunk_for(std::string(200, 'a'), plain.substr(0, 100), ChunkEncoding::zstd),
         compressed_invalid + ": Unknown frame descriptor"},
        {"decoded digest differs", packed, with(zstd, [](Chunk& c) { c.sha256 = sha256_hex("other"); }),
         "Decompressed game data failed checksum verification."},
        {"bad metadata", plain, with(raw, [](Chunk& c) { c.sha256 = "ABC"; }),
         "Invalid release chunk size or checksum."},
    };
    // The string overload: on success the decoded bytes must equal `plain`, whatever the encoding.
    for (const auto& c : cases) {
        auto result = verify_chunk_data(c.data, c.chunk);
        EXPECT_EQ(text_of(result), c.expected) << c.name;
        if (result) {
            EXPECT_EQ(*result, plain) << c.name;
        }
    }

    // One workspace through every case twice, as a worker uses it: a context
    // left mid-frame by a failure, or a buffer kept from another chunk, must
    // change no outcome, the window limit included.
    ChunkWorkspace workspace;
    // Across two rounds, the second round starts with a workspace that has already been through
    // every failure.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            // The workspace overload takes its input as a ByteBuffer, so each case gets its own
            // copy.
            auto result = verify_chunk_data(ByteBuffer::copy_of(c.data), c.chunk, workspace);
            EXPECT_EQ(result ? std::string("ok") : result.error().text(), c.expected) << c.name;
            if (result) {
                EXPECT_EQ(result->view(), plain) << c.name;
                // Handing the result back to the workspace is what lets a later case meet a buffer
                // left from another chunk.
                workspace.give(std::move(*result));
            }
        }
    }
}

// The fixture serves two files, 5000 random bytes and a long compressible run, and gives
// download_chunk its stop flag and received-byte counter.
class DownloadChunk : public ::testing::Test {
protected:
    const std::string raw_plain_ = random_bytes(5000, 7);
    const std::string packed_plain_ = std::string(30'000, 'z') + "tail";
    ServedRelease release_{{{"data/raw.bin", raw_plain_}, {"data/packed.bin", packed_plain_}}};
    // Members initialise in declaration order. The two strings must exist before release_ is built
    // from them, and release_ must exist before context_ is taken from it.
    EngineContext context_ = release_.context();
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> downloaded_{0};

    // Returns the first chunk of the named manifest file; an unknown path throws, and a file
    // without chunks throws from at().
    const Chunk& chunk_of(const std::string& path) const {
        for (const auto& f : release_.built().manifest.files)
            if (f.path == path) return f.chunks.at(0);
        throw std::runtime_error("no file " + path);
    }
    const Chunk& raw() const { return chunk_of("data/raw.bin"); }
    std::filesystem::path part(const Chunk& c) const { return chunk_part_path(release_.root(), c); }
    Expected<std::string> download(const Chunk& c) { return download_chunk(context_, c, part(c), stop_, downloaded_); }
    // A missing file reads as nullopt, so "no part file" can be told apart from an empty one of
    // size 0.
    std::optional<std::uint64_t> part_size(const Chunk& c) const {
        std::error_code ec;
        auto size = std::filesystem::file_size(part(c), ec);
        if (ec) return std::nullopt;
        return size;
    }
};

// Each case plants a part file state, installs one server fault, downloads the raw chunk, and then
// checks the result text, the part file size left behind and the single request's headers.
TEST_F(DownloadChunk, ResumesFromThePartFileWhateverTheServerAnswers) {
    ASSERT_EQ(raw().encoding, ChunkEncoding::raw);
    ASSERT_EQ(raw().download_size, 5000u);
    enum class Part { none, empty, short_prefix, complete, complete_wrong, longer, short_wrong };
    struct Case {
        const char* name;
        Part part;
        Fault fault;
        std::size_t requests;
        std::optional<std::string> range;  // the Range header sent
        std::string result;                // "ok" or the error text
        std::optional<std::uint64_t> part_after;
    };
    const std::string range_error = "Server returned an invalid download range.";
    // Error texts for 404 and 500 name this URL: the server base, then "chunks/" and the transfer
    // digest.
    const std::string url = release_.server().base_url() + "chunks/" + raw().download_sha256;
    // A 1000-byte correct prefix resumes with "bytes=1000-". A complete matching part needs no
    // request. A 5000-byte wrong part or a 5005-byte part restarts without Range. Range errors and
    // a 404 keep the 1000-byte prefix. A 3000-byte body keeps 3000 bytes. A wrong prefix fails the
    // checksum and leaves no part. A fresh 500 or a redirect leaves no part file, while a fresh
    // oversized body leaves an empty one.
    const Case cases[] = {
        {"fresh", Part::none, {}, 1, std::nullopt, "ok", 5000},
        {"empty part is no part", Part::empty, {}, 1, std::nullopt, "ok", 5000},
        {"resume", Part::short_prefix, {}, 1, "bytes=1000-", "ok", 5000},
        {"complete part needs no request", Part::complete, {}, 0, std::nullopt, "ok", 5000},
        {"complete but wrong starts over", Part::complete_wrong, {}, 1, std::nullopt, "ok", 5000},
        {"longer part starts over", Part::longer, {}, 1, std::nullopt, "ok", 5000},
        {"200 to a range restarts", Part::short_prefix, {.ignore_range = true}, 1, "bytes=1000-", "ok", 5000},
        {"open-ended total",
         Part::short_prefix,
         {.content_range = "bytes 1000-4999/*"},
         1,
         "bytes=1000-",
         range_error,
         1000},
        {"missing content range", Part::short_prefix, {.content_range = ""}, 1, "bytes=1000-", range_error, 1000},
        {"range from another offset",
         Part::short_prefix,
         {.content_range = "bytes 0-4999/5000"},
         1,
         "bytes=1000-",
         range_error,
         1000},
        {"oversized", Part::none, {.extra_bytes = 10}, 1, std::nullopt, "Server sent an oversized chunk.", 0},
        {"oversized resume",
         Part::short_prefix,
         {.extra_bytes = 1},
         1,
         "bytes=1000-",
         "Server sent an oversized chunk.",
         1000},
        {"ends early",
         Part::none,
         {.body = raw_plain_.substr(0, 3000)},
         1,
         std::nullopt,
         "Download ended early.",
         3000},
        {"wrong bytes before resume",
         Part::short_wrong,
         {},
         1,
         "bytes=1000-",
         "Downloaded data failed checksum verification.",
         std::nullopt},
        {"not found",
         Part::short_prefix,
         {.status = 404},
         1,
         "bytes=1000-",
         "HTTP status client error (404 Not Found) for url (" + url + ")",
         1000},
        {"server error",
         Part::none,
         {.status = 500},
         1,
         std::nullopt,
         "HTTP status server error (500 Internal Server Error) for url (" + url + ")",
         std::nullopt},
        {"redirect",
         Part::none,
         {.status = 302, .location = "https://elsewhere.example/"},
         1,
         std::nullopt,
         "Unexpected download response.",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one release root, so the part file left by the previous case is removed
        // first.
        std::filesystem::remove(part(raw()));
        switch (c.part) {
            case Part::none: break;
            case Part::empty: write_file(part(raw()), ""); break;
            case Part::short_prefix: write_file(part(raw()), raw_plain_.substr(0, 1000)); break;
            case Part::complete: write_file(part(raw()), raw_plain_); break;
            case Part::complete_wrong: write_file(part(raw()), random_bytes(5000, 99)); break;
            case Part::longer: write_file(part(raw()), raw_plain_ + "extra"); break;
            case Part::short_wrong: write_file(part(raw()), random_bytes(1000, 98)); break;
        }
        release_.server().clear_requests();
        // Faults are cleared after the call, so a fault that went unused cannot reach the next
        // case.
        release_.server().add_fault(c.fault);
        downloaded_ = 0;

        auto result = download(raw());
        release_.server().clear_faults();
        EXPECT_EQ(text_of(result), c.result);
        if (result) {
            EXPECT_EQ(*result, raw_plain_);
        }
        // nullopt here means the part file must be gone, not merely empty.
        EXPECT_EQ(part_size(raw()), c.part_after);
        auto requests = release_.server().requests();
        ASSERT_EQ(requests.size(), c.requests);
        if (!requests.empty()) {
            // Only the first request is checked; it asks for an unencoded body and is addressed by
            // the transfer digest, not the plain one.
            EXPECT_EQ(requests[0].header("Range"), c.range);
            EXPECT_EQ(requests[0].header("Accept-Encoding"), "identity");
            EXPECT_EQ(requests[0].path, "/chunks/" + raw().download_sha256);
        }
    }
}

// With 10 extra bytes, all 5000 + 10 = 5010 received bytes are counted although the chunk is
// refused.
TEST_F(DownloadChunk, CountsEveryReceivedByteIncludingRefusedOnes) {
    release_.server().add_fault({.extra_bytes = 10});
    EXPECT_EQ(text_of(download(raw())), "Server sent an oversized chunk.");
    EXPECT_EQ(downloaded_.load(), 5010u);

    downloaded_ = 0;
    // The server ignores the range and resends all 5000 bytes; the counter shows 5000, the bytes
    // received in this call, with the 1000 bytes already on disk not added.
    write_file(part(raw()), raw_plain_.substr(0, 1000));
    release_.server().add_fault({.ignore_range = true});
    ASSERT_TRUE(download(raw()).ok());
    EXPECT_EQ(downloaded_.load(), 5000u);
}

TEST_F(DownloadChunk, ABrokenTransferKeepsItsBytesForTheNextAttempt) {
    // The server closes after 2000 body bytes; those bytes stay in the part file, and the second
    // call, which succeeds, asks only for the rest.
    release_.server().add_fault({.close_after = 2000});
    auto first = download(raw());
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().message(), "error reading response body for url (" + release_.server().base_url() +
                                           "chunks/" + raw().download_sha256 + ")");
    ASSERT_EQ(part_size(raw()), 2000u);

    auto second = download(raw());
    ASSERT_TRUE(second.ok()) << second.error().text();
    EXPECT_EQ(release_.server().requests().back().header("Range"), "bytes=2000-");
}

// The call returns decoded bytes, while the part file still holds the download_size compressed
// bytes.
TEST_F(DownloadChunk, DecodesCompressedChunks) {
    const Chunk& packed = chunk_of("data/packed.bin");
    ASSERT_EQ(packed.encoding, ChunkEncoding::zstd);
    auto result = download(packed);
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(*result, packed_plain_);
    EXPECT_EQ(part_size(packed), packed.download_size);  // kept until stored
}

// A 2000 byte/s limit stretches the 5000-byte transfer over about 2.5 s. The interrupter polls
// every 10 ms, up to 400 times, until 500 bytes have arrived, and then raises pause and/or stop.
// With both raised, the pause message wins. The kept part must be a correct, non-empty proper
// prefix.
TEST_F(DownloadChunk, PauseAndStopEndTheTransferAndKeepWhatArrived) {
    struct Case {
        bool pause;
        bool stop;
        std::string message;
    };
    const Case cases[] = {
        {true, false, "Download paused. Verified chunks are saved; choose Resume to continue."},
        {false, true, "Download stopped."},
        {true, true, "Download paused. Verified chunks are saved; choose Resume to continue."},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(part(raw()));
        // The previous case may have left the shared pause flag set.
        context_.paused->store(false);
        stop_ = false;
        downloaded_ = 0;
        release_.server().add_fault({.bytes_per_second = 2000});
        std::thread interrupter([&] {
            for (int i = 0; i < 400 && downloaded_ < 500; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (c.pause) context_.paused->store(true);
            if (c.stop) stop_ = true;
        });
        auto result = download(raw());
        interrupter.join();
        EXPECT_EQ(text_of(result), c.message);
        auto kept = part_size(raw());
        ASSERT_TRUE(kept.has_value());
        EXPECT_GT(*kept, 0u);
        EXPECT_LT(*kept, 5000u);
        EXPECT_EQ(read_file(part(raw())), raw_plain_.substr(0, *kept));
    }
    // Clears the pause flag left set by the last two cases.
    context_.paused->store(false);
}

// Each flag, raised before the call, gives its own message at once: stop first, then pause alone.
TEST_F(DownloadChunk, AnInterruptionBeforeStartingSendsNothing) {
    stop_ = true;
    EXPECT_EQ(text_of(download(raw())), "Download stopped.");
    stop_ = false;
    context_.paused->store(true);
    EXPECT_EQ(text_of(download(raw())), "Download paused. Verified chunks are saved; choose Resume to continue.");
}

TEST_F(DownloadChunk, RefusesAPartFileBehindALink) {
    const auto elsewhere = release_.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::remove(release_.root() / "downloads");
    // Replaces the downloads folder with a link to another folder; the error names the link path,
    // and no request is made.
    std::filesystem::create_directory_symlink(elsewhere, release_.root() / "downloads");
    EXPECT_EQ(text_of(download(raw())), "Installation path contains a symbolic link. Choose a normal local folder.: " +
                                            (release_.root() / "downloads").string());
    EXPECT_EQ(release_.server().request_count(), 0u);
}

// A part file that is a second name of a file elsewhere (a hard link
// planted in the store) is never resumed nor overwritten: the transfer
// starts over in a file of its own and the other file keeps its bytes.
TEST_F(DownloadChunk, APartFileWithAnotherNameIsNeverWritten) {
    // The file lives outside the release root, so a write through the planted link would reach a
    // file the store does not own.
    const auto outside = release_.root().parent_path() / "outside.bin";
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"a prefix that would resume", raw_plain_.substr(0, 1000)},
        {"a complete file with other bytes", random_bytes(5000, 97)},
        {"the very chunk", raw_plain_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(part(raw()));
        write_file(outside, c.content);
        // The part name becomes a second name of `outside`; even "the very chunk", whose bytes
        // already match, must be downloaded again.
        std::filesystem::create_hard_link(outside, part(raw()));
        release_.server().clear_requests();

        auto result = download(raw());
        ASSERT_TRUE(result.ok()) << result.error().text();
        EXPECT_EQ(*result, raw_plain_);
        EXPECT_EQ(read_file(outside), c.content);
        // A link count of 1 shows the part name no longer refers to `outside`.
        EXPECT_EQ(std::filesystem::hard_link_count(outside), 1u);
        EXPECT_EQ(read_file(part(raw())), raw_plain_);
        const auto requests = release_.server().requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Range"), std::nullopt);
    }
}

// Only a part file that is not there is "no part file": a look that fails
// for any other reason is an error naming the path, before any request.
TEST_F(DownloadChunk, APartFileThatCannotBeLookedAtIsAnErrorNotAFreshStart) {
    const auto downloads = release_.root() / "downloads";
    std::filesystem::remove_all(downloads);
    // A regular file where the folder should be makes any look at the part path fail with ENOTDIR.
    write_file(downloads, "a file where the folder should be");
    auto result = download(raw());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), part(raw()).string() + ": Not a directory (os error 20)");
    EXPECT_EQ(release_.server().request_count(), 0u);

    // Staged reuse fails the same way, naming the store path instead of the part path.
    auto staged = reuse_staged_chunk(release_.root(), raw());
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error().text(),
              chunk_store_path(release_.root(), raw()).string() + ": Not a directory (os error 20)");
}

// Sets up a temporary root with an empty downloads folder and a raw 3000-byte chunk whose plain
// and transfer digests are equal.
class ChunkStore : public ::testing::Test {
protected:
    testing::TempDir dir_;
    std::filesystem::path root_ = dir_.path();
    std::string plain_ = random_bytes(3000, 3);
    Chunk chunk_ = chunk_for(plain_, plain_, ChunkEncoding::raw);

    void SetUp() override { std::filesystem::create_directories(root_ / "downloads"); }
    // Sorted names let tests assert the folder's exact contents.
    std::vector<std::string> downloads() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root_ / "downloads"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ChunkStore, StoreReplacesAndRemovesThePartFile) {
    const auto part = chunk_part_path(root_, chunk_);
    write_file(part, plain_);
    write_file(chunk_store_path(root_, chunk_), "stale");
    ASSERT_TRUE(store_chunk(root_, chunk_, plain_, part).ok());
    EXPECT_EQ(read_file(chunk_store_path(root_, chunk_)), plain_);
    // The only entry left is the store file, whose name is the plain digest.
    EXPECT_EQ(downloads(), std::vector<std::string>{chunk_.sha256});  // no part, no temporary file

    // A missing part file is no failure.
    ASSERT_TRUE(store_chunk(root_, chunk_, plain_, part).ok());
}

TEST_F(ChunkStore, DownloadedRawChunkIsMovedAndOthersAreWritten) {
    // A raw chunk's part file is the store file: it is renamed into place.
    const auto part = chunk_part_path(root_, chunk_);
    write_file(part, plain_);
    ChunkWorkspace workspace;
    ASSERT_TRUE(store_downloaded_chunk(root_, chunk_, plain_, part, workspace).ok());
    EXPECT_EQ(read_file(chunk_store_path(root_, chunk_)), plain_);
    EXPECT_EQ(downloads(), std::vector<std::string>{chunk_.sha256});

    // Without its part file the bytes are written as usual.
    ASSERT_TRUE(store_downloaded_chunk(root_, chunk_, plain_, part, workspace).ok());
    EXPECT_EQ(read_file(chunk_store_path(root_, chunk_)), plain_);

    // A zstd chunk's store file holds the decoded bytes, not the part file's.
    const std::string packed = zstd_compress(plain_);
    const Chunk zstd = chunk_for(plain_, packed, ChunkEncoding::zstd);
    std::filesystem::remove(chunk_store_path(root_, zstd));
    write_file(chunk_part_path(root_, zstd), packed);
    ASSERT_TRUE(store_downloaded_chunk(root_, zstd, plain_, chunk_part_path(root_, zstd), workspace).ok());
    EXPECT_EQ(read_file(chunk_store_path(root_, zstd)), plain_);
    // The zstd chunk has the same plain bytes, so its store name equals the raw chunk's and
    // replaces nothing else; its part file is gone after the store.
    EXPECT_EQ(downloads(), std::vector<std::string>{zstd.sha256});
}

TEST_F(ChunkStore, StagedChunkIsTrustedOnlyWhenItStillMatches) {
    struct Case {
        std::optional<std::string> content;  // nullopt: no store file
        bool returned;
        bool kept;
    };
    // Flipping one bit keeps the size at 3000, so only the digest can catch it.
    std::string tampered = plain_;
    tampered[10] ^= 1;
    // A store file is returned and kept only when it matches in full. A wrong, short or long file
    // is removed, and the outer result still succeeds with no bytes.
    const Case cases[] = {
        {std::nullopt, false, false},     {plain_, true, true},         {tampered, false, false},
        {plain_.substr(1), false, false}, {plain_ + "x", false, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(chunk_store_path(root_, chunk_));
        if (c.content) write_file(chunk_store_path(root_, chunk_), *c.content);
        auto result = reuse_staged_chunk(root_, chunk_);
        ASSERT_TRUE(result.ok()) << result.error().text();
        EXPECT_EQ(result->has_value(), c.returned);
        if (c.returned) {
            EXPECT_EQ(**result, plain_);
        }
        EXPECT_EQ(std::filesystem::exists(chunk_store_path(root_, chunk_)), c.kept);
    }
}

TEST_F(ChunkStore, StagedChunkBehindALinkIsAnError) {
    const auto real = dir_ / "real";
    std::filesystem::create_directories(real / "downloads");
    std::filesystem::create_directory_symlink(real, dir_ / "linked");
    // The root itself lies below a directory link; this error text carries no path.
    auto result = reuse_staged_chunk(dir_ / "linked", chunk_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "Installation path contains a symbolic link. Choose a normal local folder.");
}

TEST_F(ChunkStore, InstalledChunkIsReadBackOnlyWhenItMatches) {
    const auto file = dir_ / "game.bin";
    // The chunk sits at offset 4 with length 3000 inside an 3008-byte file; offset 1000 plus 3000
    // runs past its end.
    write_file(file, "head" + plain_ + "tail");
    std::filesystem::create_symlink(file, dir_ / "link.bin");
    struct Case {
        const char* name;
        LocalChunk entry;
        bool returned;
    };
    const Case cases[] = {
        {"match", {file, 4, 3000}, true},
        {"other size", {file, 4, 2999}, false},
        {"other offset", {file, 5, 3000}, false},
        {"past the end", {file, 1000, 3000}, false},
        {"missing file", {dir_ / "absent", 4, 3000}, false},
        {"through a link", {dir_ / "link.bin", 4, 3000}, false},
    };
    for (const auto& c : cases) {
        // The map is keyed by the plain digest; each case gives one candidate location.
        const LocalChunkMap map{{chunk_.sha256, c.entry}};
        auto bytes = reuse_installed_chunk(dir_.path(), chunk_, map);
        EXPECT_EQ(bytes.has_value(), c.returned) << c.name;
        if (bytes) {
            EXPECT_EQ(*bytes, plain_);
        }
    }
    // An empty map never yields bytes.
    EXPECT_FALSE(reuse_installed_chunk(dir_.path(), chunk_, {}).has_value());
}

}  // namespace
}  // namespace vorlen
