/*
 * Tests the release builder and the make-release command. Folders are built into signed releases
 * that the launcher's envelope reading and verification accept, and every stored chunk must
 * rebuild its file. Inputs the launcher would refuse make the build fail with an exact message and
 * no latest file. Key loading must refuse special files without blocking. The command tests run
 * the built tool through popen: keygen must write a 0600 key, print the public key and refuse to
 * overwrite an existing one.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <zstd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "engine/release_records.h"
#include "engine/release_signature.h"
#include "make-release/release_builder.h"
#include "support/random_bytes.h"
#include "support/release_config.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using vorlen::testing::read_file;
using vorlen::testing::TempDir;
using vorlen::testing::write_file;

// Hex of the SHA-256 digest, for comparing with the digests in the manifest.
std::string sha256_hex(const std::string& bytes) {
    std::uint8_t digest[32];
    SHA256(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), digest);
    return encode_hex(digest, 32);
}

// A small game: an executable that does not compress, two equal text
// files (shared chunks), an empty file and an empty folder; with a link when
// asked (a Linux release must not have one).
std::map<std::string, std::string> make_game(const fs::path& root, bool with_link = false) {
    std::string text;
    while (text.size() < 50'000) text += "The valley wakes before the horns. ";
    const std::map<std::string, std::string> files = {{"bin/vorlen", testing::random_bytes(10'000, 7)},
                                                      {"data/a.txt", text},
                                                      {"data/b.txt", text},
                                                      {"empty.cfg", ""}};
    fs::create_directories(root / "bin");
    fs::create_directories(root / "data");
    // saves gets no file, so it appears in the manifest only as a directory.
    fs::create_directories(root / "saves");
    for (const auto& [path, content] : files) write_file(root / path, content);
    // Mode 0744: owner all, group and others read.
    fs::permissions(root / "bin/vorlen", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // The link target is relative, so it names bin/vorlen beside it.
    if (with_link) fs::create_symlink("vorlen", root / "bin/current");
    return files;
}

// Every chunk is stored under its download digest, decodes to its piece, and
// the pieces rebuild the file.
void expect_chunks_rebuild(const fs::path& out, const Manifest& manifest,
                           const std::map<std::string, std::string>& files) {
    for (const auto& file : manifest.files) {
        std::string rebuilt;
        for (const auto& chunk : file.chunks) {
            const std::string stored = read_file(out / "chunks" / chunk.download_sha256);
            ASSERT_EQ(stored.size(), chunk.download_size) << file.path;
            ASSERT_EQ(sha256_hex(stored), chunk.download_sha256);
            std::string piece = stored;
            // Only zstd chunks are decoded; any other chunk must already equal its piece byte for
            // byte.
            if (chunk.encoding == ChunkEncoding::zstd) {
                // The buffer is sized to the chunk's stated size, so a decode of any other length
                // fails the assertion.
                piece.assign(chunk.size, '\0');
                const std::size_t n = ZSTD_decompress(piece.data(), piece.size(), stored.data(), stored.size());
                ASSERT_EQ(n, chunk.size) << ZSTD_getErrorName(n);
                // Each compressed chunk must be smaller stored than decoded.
                EXPECT_LT(chunk.download_size, chunk.size);
            }
            EXPECT_EQ(sha256_hex(piece), chunk.sha256);
            rebuilt += piece;
        }
        EXPECT_EQ(rebuilt, files.at(file.path)) << file.path;
        EXPECT_EQ(sha256_hex(rebuilt), file.sha256);
    }
}

TEST(BuildRelease, FolderRoundTripsThroughVerification) {
    TempDir dir;
    // Links round-trip on a platform whose releases may hold them.
    const auto files = make_game(dir / "in", true);
    auto key = release_builder::SigningKey::generate();
    ASSERT_TRUE(key.ok());

    release_builder::BuildOptions options;
    options.input = dir / "in";
    options.out = dir / "out";
    // Identity fields in order: game id, channel, platform, version, sequence, notes.
    options.identity = {"maravelvorlen", "stable", "macos-arm64", "1.0.0", 3, "First release"};
    options.chunk_size = 4096;
    options.threads = 3;
    const auto built = release_builder::build_release(options, *key);
    ASSERT_TRUE(built.ok()) << built.error().text();
    // The latest file lives at releases/<channel>/<platform>/latest.json under the output folder.
    EXPECT_EQ(built->latest, dir / "out/releases/stable/macos-arm64/latest.json");

    const auto envelope = read_envelope(read_file(built->latest));
    ASSERT_TRUE(envelope.ok()) << envelope.error().text();
    // Serializing the parsed envelope again must reproduce the file byte for byte.
    EXPECT_EQ(serialize_envelope(*envelope), read_file(built->latest));
    auto config = testing::release_config_for(key->public_key_hex());
    // The shared configuration only knows linux-x86_64; copying its entry lets verification accept
    // macos-arm64.
    config.platforms["macos-arm64"] = config.platforms.at("linux-x86_64");
    const auto manifest = verify_release(*envelope, config, "macos-arm64");
    ASSERT_TRUE(manifest.ok()) << manifest.error().text();

    EXPECT_EQ(manifest->version, "1.0.0");
    EXPECT_EQ(manifest->sequence, 3u);
    EXPECT_EQ(manifest->notes, "First release");
    // Every folder is listed, including saves, which holds no file.
    EXPECT_EQ(manifest->directories, (std::vector<std::string>{"bin", "data", "saves"}));
    EXPECT_EQ(manifest->links, (std::vector<Link>{{"bin/current", "vorlen"}}));
    ASSERT_EQ(manifest->files.size(), 4u);
    std::uint64_t total = 0;
    for (const auto& file : manifest->files) {
        EXPECT_EQ(file.executable, file.path == "bin/vorlen") << file.path;
        EXPECT_EQ(file.size, files.at(file.path).size());
        for (const auto& chunk : file.chunks) EXPECT_LE(chunk.size, 4096u);
        total += file.size;
    }
    EXPECT_EQ(manifest->total_bytes, total);
    EXPECT_TRUE(manifest->files[3].chunks.empty());  // empty.cfg
    expect_chunks_rebuild(dir / "out", *manifest, files);
    // Shared and compressible pieces are stored once and small.
    EXPECT_LT(built->stored_bytes, total / 2);
}

// Each case must fail before the output folder is created at all.
TEST(BuildRelease, UnsafeFolderNamesAndBadSizesWriteNothing) {
    TempDir dir;
    make_game(dir / "in");
    auto key = release_builder::SigningKey::generate();
    ASSERT_TRUE(key.ok());
    struct Case {
        std::string channel;
        std::string platform;
        std::uint64_t chunk_size;
        std::string error;
    };
    // (2u << 20) + 1 is 2,097,153, one past the upper bound named in the message.
    const Case cases[] = {
        {"../escape", "linux-x86_64", 4096, "The channel \"../escape\" cannot be used as a folder name."},
        {"stable", "..", 4096, "The platform \"..\" cannot be used as a folder name."},
        {"stable", "linux-x86_64", 0, "The chunk size must be 1 to 2097152 bytes."},
        {"stable", "linux-x86_64", (2u << 20) + 1, "The chunk size must be 1 to 2097152 bytes."},
    };
    for (const auto& c : cases) {
        release_builder::BuildOptions options;
        options.input = dir / "in";
        options.out = dir / "out";
        options.identity = {"maravelvorlen", c.channel, c.platform, "1", 1, ""};
        options.chunk_size = c.chunk_size;
        const auto built = release_builder::build_release(options, *key);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().text(), c.error);
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST(BuildRelease, RefusesToSignWhatTheLauncherWouldRefuse) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& input)> add;
        std::string version = "1.0";
        std::uint64_t sequence = 1;
        std::string error;
    };
    // file(path) returns an adder that writes a one-byte file at path inside the input folder.
    const auto file = [](std::string path) { return [path](const fs::path& input) { write_file(input / path, "x"); }; };
    // data/A.txt differs from make_game's data/a.txt only in letter case; the 81-character version
    // is one past the accepted length.
    const std::vector<Case> cases = {
        {"reserved name", file("data/con.txt"), "1.0", 1, "Reserved game file name: data/con.txt"},
        {"backslash", file("data\\a.txt"), "1.0", 1, "Unsafe game file name: data\\a.txt"},
        {"trailing dot", file("data/a."), "1.0", 1, "Unsafe game file name: data/a."},
        {"names differing only by case", file("data/A.txt"), "1.0", 1,
         "Release contains colliding file names: data/a.txt"},
        {"a link in a Linux release",
         [](const fs::path& input) { fs::create_symlink("vorlen", input / "bin/current"); }, "1.0", 1,
         "Symbolic links are unsupported on this platform."},
        {"sequence 0", file("extra.txt"), "1.0", 0, "Invalid release metadata."},
        {"an over-long version", file("extra.txt"), std::string(81, '1'), 1, "Invalid release metadata."},
    };
    auto key = release_builder::SigningKey::generate();
    ASSERT_TRUE(key.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so one case's added file does not carry over to the next.
        TempDir dir;
        make_game(dir / "in");
        c.add(dir / "in");
        release_builder::BuildOptions options;
        options.input = dir / "in";
        options.out = dir / "out";
        options.identity = {"maravelvorlen", "stable", "linux-x86_64", c.version, c.sequence, ""};
        const auto built = release_builder::build_release(options, *key);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().text(), c.error);
        // Only the latest file is checked for absence, not the whole output folder.
        EXPECT_FALSE(fs::exists(dir / "out/releases/stable/linux-x86_64/latest.json"));
    }
    // The longest version the launcher accepts is still signed.
    TempDir dir;
    make_game(dir / "in");
    release_builder::BuildOptions options;
    options.input = dir / "in";
    options.out = dir / "out";
    // 80 characters, one fewer than the refused case.
    options.identity = {"maravelvorlen", "stable", "linux-x86_64", std::string(80, '1'), 1, ""};
    EXPECT_TRUE(release_builder::build_release(options, *key).ok());
}

TEST(SigningKey, AKeyFileThatIsNoOrdinaryFileIsRefusedAtOnce) {
    for (const auto& special : testing::special_cases()) {
        SCOPED_TRACE(special.name);
        TempDir dir;
        const auto pem = dir / "release.pem";
        testing::plant_special(pem, special.entry);
        std::optional<Expected<release_builder::SigningKey>> loaded;
        // Only a named pipe can block an open, so the other kinds pass an empty path and get no
        // unblocking.
        const auto pipe = special.entry == testing::SpecialEntry::named_pipe ? pem : fs::path();
        // loaded is filled on the worker thread; returns_promptly joins that thread before
        // returning, so reading loaded below is ordered after the write.
        EXPECT_TRUE(testing::returns_promptly([&] { loaded.emplace(release_builder::SigningKey::load(pem)); }, pipe));
        ASSERT_TRUE(loaded.has_value());
        ASSERT_FALSE(loaded->ok());
        EXPECT_EQ(loaded->error().message(), "Cannot open the private key " + pem.string() + ".");
        // The full text must also give the reason that the path is not a regular file.
        EXPECT_NE(loaded->error().text().find(", not a regular file"), std::string::npos) << loaded->error().text();
    }
}

// Returns the command's standard output and stores pclose's wait status in status; when popen
// fails, output is empty and status is left as it was.
std::string run(const std::string& command, int* status) {
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    *status = ::pclose(pipe);
    return output;
}

TEST(MakeReleaseCommand, KeygenThenBuildMakesAReleaseTheLauncherAccepts) {
    TempDir dir;
    const auto files = make_game(dir / "in");
    // VORLEN_BINARY_DIR comes from the build, so the test runs the tool that was just built.
    const std::string tool = std::string(VORLEN_BINARY_DIR) + "/make-release";
    const std::string pem = (dir / "release.pem").string();

    int status = -1;
    std::string public_key = run(tool + " keygen --private '" + pem + "'", &status);
    ASSERT_EQ(status, 0);
    // 65 bytes: 64 hex digits of the public key plus a line feed, which pop_back removes.
    ASSERT_EQ(public_key.size(), 65u);
    public_key.pop_back();
    EXPECT_TRUE(is_lower_hex_digest(public_key));
    struct stat st {};
    ASSERT_EQ(::stat(pem.c_str(), &st), 0);
    // Only the permission bits are compared; 0600 is owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing key is never overwritten.
    const std::string pem_text = read_file(pem);
    // Standard error is discarded because only the refusal and the unchanged key matter.
    run(tool + " keygen --private '" + pem + "' 2>/dev/null", &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(read_file(pem), pem_text);

    // Version, sequence and notes given here must come back unchanged in the verified manifest.
    run(tool + " build --input '" + (dir / "in").string() + "' --out '" + (dir / "out").string() + "' --private '" +
            pem +
            "' --game-id maravelvorlen --channel stable --platform linux-x86_64 --version 2.0 --sequence 9"
            " --notes 'Big update' --chunk-size 8192 --zstd-level 5",
        &status);
    ASSERT_EQ(status, 0);
    const auto envelope = read_envelope(read_file(dir / "out/releases/stable/linux-x86_64/latest.json"));
    ASSERT_TRUE(envelope.ok()) << envelope.error().text();
    const auto manifest = verify_release(*envelope, testing::release_config_for(public_key), "linux-x86_64");
    ASSERT_TRUE(manifest.ok()) << manifest.error().text();
    EXPECT_EQ(manifest->version, "2.0");
    EXPECT_EQ(manifest->sequence, 9u);
    EXPECT_EQ(manifest->notes, "Big update");
    // The chunks must rebuild the files at the 8192-byte chunk size and zstd level 5 given on the
    // command line too.
    expect_chunks_rebuild(dir / "out", *manifest, files);

    // Missing or malformed options are refused before anything is written.
    run(tool + " build --input '" + (dir / "in").string() + "' --out '" + (dir / "out2").string() + "' --private '" +
            pem + "' --game-id g --channel c --platform p --version 1 --sequence x 2>/dev/null",
        &status);
    // --sequence x is not a number, so the build must fail before out2 is created.
    EXPECT_NE(status, 0);
    EXPECT_FALSE(fs::exists(dir / "out2"));
}

}  // namespace
}  // namespace vorlen
