/*
 * Runs validate_manifest against a table of single changes to one valid Linux manifest. Each case
 * expects success or exactly one error, which is the text of the first rule it breaks. Because of
 * that, cases that break two rules also show the order of the checks. The groups cover identity
 * and limits, path names and collisions, checksums and chunk consistency, symbolic links, and the
 * platform's launch entry. Separate tests cover the configured executable path, the total entry
 * count and check_chunk_metadata.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/manifest_validation.h"

namespace vorlen {
namespace {

// A well-formed lowercase digest when `c` is a lowercase hex digit; uppercase letters give invalid
// ones below.
std::string digest(char c) { return std::string(64, c); }

// A raw chunk's download form is itself, so its digest and size appear twice. The rawDigestsDiffer
// and rawSizesDiffer cases show that a mismatch between them is rejected.
Chunk raw_chunk(char c, std::uint64_t size) { return Chunk{digest(c), size, ChunkEncoding::raw, digest(c), size}; }

LauncherConfig config() {
    // The id and channel match the base manifest. Each platform key names the executable the
    // release must contain, and the Linux one is bin/vorlen.
    LauncherConfig c;
    c.id = "maravelvorlen";
    c.channel = "stable";
    c.platforms["windows-x86_64"] = Launch{"Maravel Vorlen.exe", {}};
    c.platforms["macos-x86_64"] = Launch{"Vorlen.app/Contents/MacOS/Vorlen", {}};
    c.platforms["linux-x86_64"] = Launch{"bin/vorlen", {}};
    return c;
}

// A valid Linux release: the executable, a data file sharing nothing, and
// the folder that holds them.
Manifest manifest() {
    // Total is 9: bin/vorlen is 5 bytes from raw chunks of 3 and 2, and data/pack.bin is 4 bytes
    // from one zstd chunk downloaded as 2 bytes.
    Manifest m;
    m.schema = 2;
    m.game_id = "maravelvorlen";
    m.platform = "linux-x86_64";
    m.channel = "stable";
    m.version = "1.0.0";
    m.sequence = 1;
    m.files = {
        GameFile{"bin/vorlen", 5, digest('1'), true, {raw_chunk('a', 3), raw_chunk('b', 2)}},
        GameFile{"data/pack.bin", 4, digest('2'), false, {Chunk{digest('c'), 4, ChunkEncoding::zstd, digest('d'), 2}}}};
    m.directories = {"bin", "data"};
    m.total_bytes = 9;
    return m;
}

// Keeps total_bytes in step with the files, so an added file breaks only the rule its case is
// aimed at.
void add_file(Manifest& m, GameFile file) {
    m.total_bytes += file.size;
    m.files.push_back(std::move(file));
}

struct Case {
    std::string name;
    std::function<void(Manifest&)> change;
    std::string error;  // empty: valid
    std::string platform = "linux-x86_64";
};

class ValidateManifest : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateManifest, ReportsTheFirstFailingRule) {
    const auto& c = GetParam();
    Manifest m = manifest();
    // The platform is set before `change` runs, so a case can still give the manifest a different
    // platform than the one validated against.
    m.platform = c.platform;
    if (c.change) c.change(m);
    const auto result = validate_manifest(m, config(), c.platform);
    if (c.error.empty()) {
        EXPECT_TRUE(result.ok()) << result.error().text();
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), c.error);
        // A single entry shows that validation stops at the first failing rule.
        EXPECT_EQ(result.error().entries().size(), 1u);
    }
}

const std::string kIdentity = "This release does not match this launcher, platform or channel.";
const std::string kMetadata = "Invalid release metadata.";
const std::string kChunk = "Invalid release chunk size or checksum.";
const std::string kTraverses = "A release path traverses a file or symbolic link.";

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

INSTANTIATE_TEST_SUITE_P(
    Identity, ValidateManifest,
    ::testing::Values(Case{"valid", nullptr, ""},
                      Case{"schema3",
                           [](Manifest& m) {
                               // A zero sequence alone gives kMetadata (see "sequence0"). Getting
                               // kIdentity here shows that the schema is checked first.
                               m.schema = 3;
                               m.sequence = 0;
                           },
                           kIdentity},
                      Case{"otherGame", [](Manifest& m) { m.game_id = "other"; }, kIdentity},
                      Case{"otherChannel", [](Manifest& m) { m.channel = "beta"; }, kIdentity},
                      Case{"otherPlatform", [](Manifest& m) { m.platform = "linux-aarch64"; }, kIdentity},
                      Case{"sequence0", [](Manifest& m) { m.sequence = 0; }, kMetadata},
                      Case{"emptyVersion", [](Manifest& m) { m.version.clear(); }, kMetadata},
                      Case{"version81", [](Manifest& m) { m.version = repeat('v', 81); }, kMetadata},
                      Case{"version80", [](Manifest& m) { m.version = repeat('v', 80); }, ""},
                      Case{"notes100001", [](Manifest& m) { m.notes = repeat('n', 100'001); }, kMetadata},
                      Case{"notes100000", [](Manifest& m) { m.notes = repeat('n', 100'000); }, ""},
                      Case{"over64GiB", [](Manifest& m) { m.total_bytes = (64ull << 30) + 1; },
                           "Release exceeds the 64 GB limit."}),
    [](const auto& case_info) { return case_info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Names, ValidateManifest,
    ::testing::Values(
        Case{"pathRuleFirst", [](Manifest& m) { m.directories.push_back("a/../b"); }, "Unsafe game file path: a/../b"},
        Case{"caseCollision", [](Manifest& m) { m.directories.push_back("DATA/Pack.bin"); },
             "Release contains colliding file names: DATA/Pack.bin"},
        Case{"samePathTwice", [](Manifest& m) { m.directories.push_back("bin"); },
             "Release contains colliding file names: bin"},
        Case{"sigmaCollision",
             [](Manifest& m) {
                 // These two non-ASCII folder names are treated as colliding, and the second one
                 // is named.
                 m.directories = {"bin", "data", "\xce\xbf\xcf\x82", "\xce\x9f\xce\xa3"};
             },
             "Release contains colliding file names: \xce\x9f\xce\xa3"},
        Case{"sharpSIsNotSs",
             [](Manifest& m) {
                 // These two names are not treated as colliding.
                 m.directories = {"bin", "data",
                                  "stra\xc3\x9f"
                                  "e",
                                  "strasse"};
             },
             ""},
        Case{"nfcOnly", [](Manifest& m) { m.directories.push_back("e\xcc\x81"); }, "Invalid game file path."},
        Case{"fileUnderFile",
             [](Manifest& m) {
                 // bin/vorlen is a file, so nothing can sit beneath it. The next case shows the
                 // check ignores case.
                 add_file(m, GameFile{"bin/vorlen/readme.txt", 0, digest('3'), false, {}});
             },
             kTraverses},
        Case{"fileUnderFileOtherCase",
             [](Manifest& m) {
                 add_file(m, GameFile{"BIN/VORLEN/x", 0, digest('3'), false, {}});
             },
             kTraverses},
        Case{"fileUnderLink",
             [](Manifest& m) {
                 // "lib" is a link, so a file under lib/ would pass through it.
                 m.links.push_back(Link{"lib", "bin"});
                 add_file(m, GameFile{"lib/x", 0, digest('3'), false, {}});
             },
             kTraverses},
        Case{"unlistedFolders", [](Manifest& m) { m.directories.clear(); }, ""}),
    [](const auto& case_info) { return case_info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Chunks, ValidateManifest,
    ::testing::Values(
        Case{"fileChecksumUpperCase", [](Manifest& m) { m.files[0].sha256 = repeat('A', 64); },
             "Invalid file checksum."},
        Case{"fileChecksumShort", [](Manifest& m) { m.files[0].sha256 = repeat('a', 63); }, "Invalid file checksum."},
        Case{"chunkAtLimit",
             [](Manifest& m) {
                 // 2,097,152 bytes (2 MiB) is the largest chunk accepted; one byte more fails.
                 add_file(m, GameFile{"big", 2'097'152, digest('3'), false, {raw_chunk('e', 2'097'152)}});
             },
             ""},
        Case{"chunkOverLimit",
             [](Manifest& m) {
                 add_file(m, GameFile{"big", 2'097'153, digest('3'), false, {raw_chunk('e', 2'097'153)}});
             },
             kChunk},
        Case{"downloadSizeZero", [](Manifest& m) { m.files[1].chunks[0].download_size = 0; }, kChunk},
        Case{"zstdDownloadAboveSize", [](Manifest& m) { m.files[1].chunks[0].download_size = 5; }, kChunk},
        Case{"chunkDigestUpperCase", [](Manifest& m) { m.files[1].chunks[0].download_sha256 = repeat('D', 64); },
             kChunk},
        Case{"rawDigestsDiffer", [](Manifest& m) { m.files[0].chunks[0].download_sha256 = digest('f'); },
             "Invalid uncompressed chunk metadata."},
        Case{"rawSizesDiffer", [](Manifest& m) { m.files[0].chunks[0].download_size = 2; },
             "Invalid uncompressed chunk metadata."},
        Case{"sharedChunkAgrees",
             [](Manifest& m) {
                 // A chunk reused with the same size and encoding is accepted. The new file also
                 // reuses bin/vorlen's file checksum with another size, which is not rejected.
                 add_file(m, GameFile{"copy", 3, digest('1'), false, {raw_chunk('a', 3)}});
             },
             ""},
        Case{"sharedChunkOtherSize",
             [](Manifest& m) {
                 add_file(m, GameFile{"copy", 4, digest('1'), false, {raw_chunk('a', 4)}});
             },
             "Conflicting chunk metadata."},
        Case{"sharedChunkOtherEncoding",
             [](Manifest& m) {
                 add_file(
                     m,
                     GameFile{
                         "copy", 3, digest('1'), false, {Chunk{digest('a'), 3, ChunkEncoding::zstd, digest('a'), 3}}});
             },
             "Conflicting chunk metadata."},
        Case{"sharedDownloadDigest",
             [](Manifest& m) {
                 // A different chunk whose download digest and size repeat data/pack.bin's gives a
                 // download conflict.
                 add_file(
                     m,
                     GameFile{
                         "copy", 4, digest('1'), false, {Chunk{digest('9'), 4, ChunkEncoding::zstd, digest('d'), 2}}});
             },
             "Conflicting download metadata."},
        Case{"emptyFile",
             [](Manifest& m) {
                 add_file(m, GameFile{"empty", 0, digest('3'), false, {}});
             },
             ""},
        Case{"emptyFileWithSize",
             [](Manifest& m) {
                 // With no chunks a file must be 0 bytes, which is the size its chunks add up to.
                 add_file(m, GameFile{"empty", 1, digest('3'), false, {}});
             },
             "File size does not match its chunks."},
        Case{"totalDisagrees", [](Manifest& m) { m.total_bytes = 8; }, "Release size is inconsistent."}),
    [](const auto& case_info) { return case_info.param.name; });

INSTANTIATE_TEST_SUITE_P(Links, ValidateManifest,
                         ::testing::Values(Case{"windowsRefusesLinksFirst",
                                                [](Manifest& m) {
                                                    // The file is renamed to the Windows executable so
                                                    // only the link can fail. The "/etc/passwd" target
                                                    // would also be unsafe, but the link ban is reported
                                                    // first.
                                                    m.files[0].path = "Maravel Vorlen.exe";
                                                    m.links.push_back(Link{"a", "/etc/passwd"});
                                                },
                                                "Windows releases must not contain symbolic links.", "windows-x86_64"},
                                           Case{"parentTarget",
                                                [](Manifest& m) {
                                                    // The target is resolved from the link's folder "a",
                                                    // so ../c stays inside and ../../c escapes.
                                                    m.links.push_back(Link{"a/b", "../c"});
                                                },
                                                ""},
                                           Case{"escapingTarget",
                                                [](Manifest& m) {
                                                    m.links.push_back(Link{"a/b", "../../c"});
                                                },
                                                "Symbolic link escapes the game directory."},
                                           Case{"absoluteTarget",
                                                [](Manifest& m) {
                                                    m.links.push_back(Link{"a", "/c"});
                                                },
                                                "Unsafe symbolic link."},
                                           Case{"driveTarget",
                                                [](Manifest& m) {
                                                    m.links.push_back(Link{"a", "c:d"});
                                                },
                                                "Unsafe symbolic link."},
                                           Case{"backslashTarget",
                                                [](Manifest& m) {
                                                    m.links.push_back(Link{"a", "c\\d"});
                                                },
                                                "Unsafe symbolic link."},
                                           Case{"emptyTarget",
                                                [](Manifest& m) {
                                                    m.links.push_back(Link{"a", ""});
                                                },
                                                "Unsafe symbolic link."},
                                           Case{"doubledSlashTarget",
                                                [](Manifest& m) {
                                                    // A doubled slash fails the general path rule rather
                                                    // than the link rule.
                                                    m.links.push_back(Link{"a", "x//y"});
                                                },
                                                "Invalid game file path."},
                                           Case{"reservedTargetComponent",
                                                [](Manifest& m) {
                                                    // Each target component is checked, and the reserved
                                                    // one is named in the error.
                                                    m.links.push_back(Link{"a", "./aux"});
                                                },
                                                "Reserved game file name: aux"}),
                         [](const auto& case_info) { return case_info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    LaunchEntry, ValidateManifest,
    ::testing::Values(Case{"unknownPlatform", [](Manifest& m) { m.platform = "haiku-x86_64"; },
                           "This platform is not supported by this game.", "haiku-x86_64"},
                      Case{"executableMissing", [](Manifest& m) { m.files[0].path = "bin/other"; },
                           "Release is missing the game executable."},
                      Case{"executableOtherCase", [](Manifest& m) { m.files[0].path = "bin/Vorlen"; },
                           "Release is missing the game executable."},
                      Case{"linuxNotExecutable", [](Manifest& m) { m.files[0].executable = false; },
                           "The Linux game is not executable."},
                      Case{"macosNotExecutable",
                           [](Manifest& m) {
                               m.files[0].path = "Vorlen.app/Contents/MacOS/Vorlen";
                               m.files[0].executable = false;
                               m.directories.clear();
                           },
                           "The macOS game is not executable.", "macos-x86_64"},
                      Case{"windowsFlagIgnored",
                           [](Manifest& m) {
                               // Windows does not check the executable flag; Linux and macOS
                               // reject a game file without it.
                               m.files[0].path = "Maravel Vorlen.exe";
                               m.files[0].executable = false;
                           },
                           "", "windows-x86_64"}),
    [](const auto& case_info) { return case_info.param.name; });

TEST(ValidateManifest, ConfiguredExecutableMustBeASafePath) {
    LauncherConfig c = config();
    // The configured path is checked by the same name rules, and a trailing space makes it unsafe.
    c.platforms["linux-x86_64"].executable = "bin/vorlen ";
    const auto result = validate_manifest(manifest(), c, "linux-x86_64");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "Unsafe game file name: bin/vorlen ");
}

TEST(ValidateManifest, EntryCountIsBoundedAcrossAllLists) {
    Manifest m = manifest();
    m.directories.clear();
    // Two files already; fill up to exactly 100,000 entries with folders.
    for (std::size_t i = 0; m.files.size() + m.directories.size() < 100'000; ++i)
        m.directories.push_back("d" + std::to_string(i));
    EXPECT_TRUE(validate_manifest(m, config(), "linux-x86_64").ok());
    m.directories.push_back("one-more");
    const auto result = validate_manifest(m, config(), "linux-x86_64");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "Release contains too many entries.");
}

TEST(CheckChunkMetadata, ZstdChunksMayEqualTheirRawForm) {
    // A zstd chunk may match its raw digest and size, or be smaller, but a zero size is rejected.
    EXPECT_TRUE(check_chunk_metadata(Chunk{digest('a'), 3, ChunkEncoding::zstd, digest('a'), 3}).ok());
    EXPECT_TRUE(check_chunk_metadata(Chunk{digest('a'), 3, ChunkEncoding::zstd, digest('b'), 1}).ok());
    EXPECT_FALSE(check_chunk_metadata(Chunk{digest('a'), 0, ChunkEncoding::zstd, digest('b'), 0}).ok());
}

}  // namespace
}  // namespace vorlen
