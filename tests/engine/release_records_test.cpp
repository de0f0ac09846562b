/*
 * Checks read_manifest, read_envelope and serialize_envelope. manifest_text builds a valid
 * manifest object and lets a test replace, drop or add one field, so each refusal case differs
 * from a readable document in one place. chunk_with_encoding builds a files array whose only chunk
 * takes a given encoding value. Manifests must use exactly the known fields, in object or
 * positional array form, while envelopes skip unknown keys. Manifest refusals are compared with
 * their position stripped; envelope errors are compared in full, position included.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/release_records.h"

namespace vorlen {
namespace {

const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');

// A Manifest document with one field replaced, removed (value "-") or added
// (a key that is not a Manifest field).
std::string manifest_text(const std::string& key = "", const std::string& value = "") {
    // The single chunk, reused inside the files value below; both of its digests are kDigestB.
    const std::string chunk = R"({"sha256":")" + kDigestB + R"(","size":3,"encoding":"raw","downloadSha256":")" +
                              kDigestB + R"(","downloadSize":3})";
    // A vector keeps the fields in declared order when written out, and an added key lands at the
    // end.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"schema", "2"},
        {"gameId", R"("maravelvorlen")"},
        {"platform", R"("linux-x86_64")"},
        {"channel", R"("stable")"},
        {"version", R"("1.0")"},
        {"sequence", "7"},
        {"notes", R"("n")"},
        {"totalBytes", "3"},
        {"files",
         R"([{"path":"bin/game","size":3,"sha256":")" + kDigestA + R"(","executable":true,"chunks":[)" + chunk + "]}]"},
        {"directories", R"(["bin"])"},
        {"links", R"([{"path":"l","target":"bin/game"}])"},
    };
    bool found = false;
    for (auto& field : fields) {
        // With an empty key nothing matches, since no field is named "", so the default call
        // returns the unchanged valid document.
        if (field.first == key) {
            field.second = value;
            found = true;
        }
    }
    // A key that is not a field is appended: manifest_text("extra", "1") ends with "extra":1.
    // Because values are pasted raw, a value such as "a","gameId":"b" writes a second gameId key.
    if (!key.empty() && !found) fields.emplace_back(key, value);
    std::string out = "{";
    for (const auto& [k, v] : fields) {
        // A value of "-" drops the field, so manifest_text("links", "-") has no links key.
        if (v == "-") continue;
        // A comma goes before every field but the first; until then out holds only "{".
        if (out.size() > 1) out += ',';
        out += '"' + k + "\":" + v;
    }
    return out + "}";
}

std::string chunk_with_encoding(const std::string& encoding) {
    // The encoding is inserted unquoted, so callers pass a quoted name, null or an object as raw
    // JSON.
    return R"([{"path":"bin/game","size":3,"sha256":")" + kDigestA + R"(","executable":true,"chunks":[{"sha256":")" +
           kDigestB + R"(","size":3,"encoding":)" + encoding + R"(,"downloadSha256":")" + kDigestB +
           R"(","downloadSize":3}]}])";
}

TEST(ReadManifest, ReadsEveryFieldInDeclaredOrder) {
    const auto manifest = read_manifest(manifest_text());
    ASSERT_TRUE(manifest.ok()) << manifest.error().text();
    EXPECT_EQ(manifest->schema, 2u);
    EXPECT_EQ(manifest->game_id, "maravelvorlen");
    EXPECT_EQ(manifest->platform, "linux-x86_64");
    EXPECT_EQ(manifest->channel, "stable");
    EXPECT_EQ(manifest->version, "1.0");
    EXPECT_EQ(manifest->sequence, 7u);
    EXPECT_EQ(manifest->notes, "n");
    EXPECT_EQ(manifest->total_bytes, 3u);
    ASSERT_EQ(manifest->files.size(), 1u);
    // GameFile fields in declared order: path, size, sha256, executable, chunks.
    const GameFile expected_file{"bin/game", 3, kDigestA, true, {Chunk{kDigestB, 3, ChunkEncoding::raw, kDigestB, 3}}};
    EXPECT_EQ(manifest->files[0], expected_file);
    EXPECT_EQ(manifest->directories, std::vector<std::string>{"bin"});
    EXPECT_EQ(manifest->links, (std::vector<Link>{{"l", "bin/game"}}));

    // The positional form of every record, and the object form of an encoding.
    const std::string positional = R"([2,"g","p","c","v",1,"",3,[["f",3,")" + kDigestA + R"(",false,[[")" + kDigestB +
                                   R"(",3,{"zstd":null},")" + kDigestA + R"(",2]]]],[],[["l","t"]]])";
    // The chunk reads encoding zstd from {"zstd":null}, with download digest kDigestA and download
    // size 2.
    const auto arrays = read_manifest(positional);
    ASSERT_TRUE(arrays.ok()) << arrays.error().text();
    EXPECT_EQ(arrays->files.at(0).chunks.at(0), (Chunk{kDigestB, 3, ChunkEncoding::zstd, kDigestA, 2}));
    EXPECT_EQ(arrays->links, (std::vector<Link>{{"l", "t"}}));
}

struct ReadCase {
    std::string document;
    std::string message;  // the reader's message, before " at line L column C"
};

class ReadManifestRefuses : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadManifestRefuses, WithTheReadersMessage) {
    const auto result = read_manifest(GetParam().document);
    ASSERT_FALSE(result.ok()) << GetParam().document;
    const std::string text = result.error().text();
    // Only the part before " at line " is compared, so positions do not matter; if that marker is
    // absent, find returns npos and the whole text is compared.
    EXPECT_EQ(text.substr(0, text.find(" at line ")), GetParam().message) << text;
    EXPECT_EQ(result.error().entries().size(), 1u);
}

// Unknown fields are refused at every level, with the list of expected names. Numbers must fit the
// target type exactly, so -1, 2.5, 7.0 and 4294967296 (one past the largest u32) all fail.
// Encoding names are case-sensitive. A positional record that is too short reports its length and
// the expected count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadManifestRefuses,
    ::testing::Values(
        ReadCase{
            manifest_text("extra", "1"),
            "unknown field `extra`, expected one of `schema`, `gameId`, `platform`, `channel`, `version`, `sequence`, "
            "`notes`, `totalBytes`, `files`, `directories`, `links`"},
        ReadCase{manifest_text("links", R"([{"path":"a","target":"b","mode":1}])"),
                 "unknown field `mode`, expected `path` or `target`"},
        ReadCase{manifest_text("files", R"([{"path":"a","size":0,"sha256":"x","executable":true,"chunks":[],"x":1}])"),
                 "unknown field `x`, expected one of `path`, `size`, `sha256`, `executable`, `chunks`"},
        ReadCase{
            manifest_text("files", chunk_with_encoding(R"("raw","extra":1)")),
            "unknown field `extra`, expected one of `sha256`, `size`, `encoding`, `downloadSha256`, `downloadSize`"},
        ReadCase{manifest_text("files", R"([{"path":"a","size":0,"sha256":"x","chunks":[]}])"),
                 "missing field `executable`"},
        ReadCase{manifest_text("files", R"([{"path":"a","sha256":"x","chunks":[]}])"), "missing field `size`"},
        ReadCase{manifest_text("links", "-"), "missing field `links`"},
        ReadCase{manifest_text("sequence", "-1"), "invalid value: integer `-1`, expected u64"},
        ReadCase{manifest_text("sequence", "2.5"), "invalid type: floating point `2.5`, expected u64"},
        ReadCase{manifest_text("sequence", "7.0"), "invalid type: floating point `7.0`, expected u64"},
        ReadCase{manifest_text("schema", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
        ReadCase{manifest_text("notes", "null"), "invalid type: null, expected a string"},
        ReadCase{manifest_text("files", "{}"), "invalid type: map, expected a sequence"},
        ReadCase{manifest_text("files", R"([{"path":"a","size":0,"sha256":"x","executable":1,"chunks":[]}])"),
                 "invalid type: integer `1`, expected a boolean"},
        ReadCase{manifest_text("totalBytes", R"("5")"), "invalid type: string \"5\", expected u64"},
        ReadCase{manifest_text("files", chunk_with_encoding(R"("gzip")")),
                 "unknown variant `gzip`, expected `raw` or `zstd`"},
        ReadCase{manifest_text("files", chunk_with_encoding(R"("ZSTD")")),
                 "unknown variant `ZSTD`, expected `raw` or `zstd`"},
        ReadCase{manifest_text("files", chunk_with_encoding("null")), "expected value"},
        ReadCase{manifest_text("files", chunk_with_encoding(R"({"zstd":1})")),
                 "invalid type: integer `1`, expected unit"},
        ReadCase{manifest_text("links", R"([["only-path"]])"),
                 "invalid length 1, expected struct Link with 2 elements"},
        ReadCase{"[2]", "invalid length 1, expected struct Manifest with 11 elements"},
        ReadCase{R"("manifest")", "invalid type: string \"manifest\", expected struct Manifest"},
        ReadCase{manifest_text("gameId", R"("a","gameId":"b")"), "duplicate field `gameId`"}));

TEST(ReadManifest, ListsMayBeEmpty) {
    std::string text = manifest_text("files", "[]");
    const auto manifest = read_manifest(text);
    // An empty files list is read, not refused.
    ASSERT_TRUE(manifest.ok()) << manifest.error().text();
    EXPECT_TRUE(manifest->files.empty());
}

struct EnvelopeCase {
    std::string document;
    std::string error;  // full text; empty when the document reads as {abc, de}
};

class ReadEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(ReadEnvelope, SkipsUnknownKeysAndRefusesEverythingElse) {
    const auto& c = GetParam();
    const auto result = read_envelope(c.document);
    if (c.error.empty()) {
        ASSERT_TRUE(result.ok()) << result.error().text();
        // Every accepted case must yield payload "abc" and signature "de".
        EXPECT_EQ(*result, (Envelope{"abc", "de"}));
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadEnvelope,
    ::testing::Values(
        EnvelopeCase{R"({"payload":"abc","signature":"de"})", ""},
        EnvelopeCase{"{\"payload\":\"abc\",\"signature\":\"de\"}\n", ""},
        EnvelopeCase{R"({"signature":"de","extra":{"deep":[[[1]]]},"payload":"abc"})", ""},
        EnvelopeCase{R"({"pay\u006coad":"abc","signature":"de"})", ""}, EnvelopeCase{R"(["abc","de"])", ""},
        EnvelopeCase{"{}", "missing field `payload` at line 1 column 2"},
        EnvelopeCase{R"({"payload":"abc"})", "missing field `signature` at line 1 column 17"},
        EnvelopeCase{"", "EOF while parsing a value at line 1 column 0"},
        EnvelopeCase{"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
        EnvelopeCase{R"({"payload":"abc","signature":"de"}{})", "trailing characters at line 1 column 35"},
        EnvelopeCase{R"(["abc"])", "invalid length 1, expected struct Envelope with 2 elements at line 1 column 7"},
        EnvelopeCase{R"({"payload":"abc","payload":"abc","signature":"de"})",
                     "duplicate field `payload` at line 1 column 26"},
        EnvelopeCase{"5", "invalid type: integer `5`, expected struct Envelope at line 1 column 1"}));

TEST(SerializeEnvelope, WritesTwoKeysCompactlyWithOnlyTheRequiredEscapes) {
    // Keys always come in payload-then-signature order with no spaces, even for empty texts.
    EXPECT_EQ(serialize_envelope(Envelope{"abc", "de"}), R"({"payload":"abc","signature":"de"})");
    EXPECT_EQ(serialize_envelope(Envelope{"", ""}), R"({"payload":"","signature":""})");
    EXPECT_EQ(serialize_envelope(Envelope{std::string("q\"b\\n\n\x01/\xc3\xa9", 10), "t\t"}),
              "{\"payload\":\"q\\\"b\\\\n\\n\\u0001/\xc3\xa9\",\"signature\":\"t\\t\"}");
}

TEST(SerializeEnvelope, DropsUnknownKeysAndReadsBackTheSameTexts) {
    const auto read = read_envelope(R"({"payload":"abc","server":"x","signature":"de"})");
    ASSERT_TRUE(read.ok());
    // The unknown key "server" is read past and not written back.
    EXPECT_EQ(serialize_envelope(*read), R"({"payload":"abc","signature":"de"})");
    const Envelope odd{"a\"\\\x1f\xc3\xa9", "\n"};
    // Serializing and reading back gives an equal Envelope, including the quote, backslash, byte
    // 0x1f and newline.
    const auto back = read_envelope(serialize_envelope(odd));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, odd);
}

}  // namespace
}  // namespace vorlen
