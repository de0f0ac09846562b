/*
 * Tests the embedded asset table. The built-in table is checked entry by entry against the sizes
 * and SHA-256 digests it records. Fixture tables check decoding, the refusal of damaged or unknown
 * entries, and how the global policy hashes are joined with a page's own.
 */
#include "context/embedded_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "asset_table_fixture.h"

namespace vorlen::context {
namespace {

// Uses the same quoted 'sha256-<base64>' form as the policy hashes, so global hashes can be
// compared with the hashes of the scripts' decoded bytes.
std::string hash_text_of(std::string_view bytes) {
    auto digest = testing::sha256_of(bytes);
    unsigned char b64[64] = {};
    int n = EVP_EncodeBlock(b64, digest.data(), static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// The table this program was built with: the page's build output or the
// placeholder page, whichever the build embedded.
TEST(BuiltinAssetTable, EveryStreamDecodesToItsRecordedSizeAndDigest) {
    // Each entry must decode through get to exactly its recorded size and digest. The running
    // previous path checks that paths strictly increase; its empty starting value sorts before any
    // path.
    EmbeddedAssetTable table = builtin_asset_table();
    ASSERT_FALSE(table.iter().empty());
    std::string previous;
    for (const EmbeddedAsset& asset : table.iter()) {
        SCOPED_TRACE(std::string(asset.path));
        EXPECT_TRUE(asset.path.starts_with("/"));
        EXPECT_LT(previous, asset.path) << "paths are sorted and unique";
        previous = std::string(asset.path);
        auto bytes = table.get(asset.path);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->size(), asset.size);
        std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        EXPECT_EQ(testing::sha256_of(text), asset.sha256);
    }
    // find returns null when no entry has the given path. The page needs its document.
    EXPECT_NE(table.find("/index.html"), nullptr);
}

TEST(BuiltinAssetTable, GlobalHashesAreThoseOfScriptsInTheTable) {
    EmbeddedAssetTable table = builtin_asset_table();
    std::set<std::string> script_hashes;
    for (const EmbeddedAsset& asset : table.iter()) {
        // Only .js entries are hashed, since every global hash should come from one of them.
        if (!asset.path.ends_with(".js")) continue;
        auto bytes = table.get(asset.path);
        ASSERT_TRUE(bytes);
        script_hashes.insert(
            hash_text_of(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
    }
    // For a key that is no page, only the global hashes come back.
    std::vector<CspHash> global = table.csp_hashes("/no-such-page.html");
    ASSERT_FALSE(global.empty()) << "the page document loads a module script";
    for (const CspHash& hash : global) {
        EXPECT_EQ(hash.kind, CspHashKind::script);
        // The 53 characters are the 8 of 'sha256-, the 44 base64 characters for 32 bytes, and the
        // closing quote.
        EXPECT_EQ(hash.text.size(), 53u);
        EXPECT_TRUE(script_hashes.count(std::string(hash.text))) << hash.text;
    }
}

TEST(EmbeddedAssetTable, GetDecodesAndRefusesDamagedOrMissingEntries) {
    // The fixture sorts the files by path, so assets[0], [1] and [2] below are /a.txt, /b.txt and
    // /empty.
    testing::AssetTableFixture fixture({{"/a.txt", "alpha"}, {"/b.txt", std::string(100000, 'b')}, {"/empty", ""}});
    EmbeddedAssetTable table = fixture.table();
    auto text = [](const std::optional<std::vector<unsigned char>>& v) {
        return v ? std::optional<std::string>(std::string(v->begin(), v->end())) : std::nullopt;
    };
    EXPECT_EQ(text(table.get("/a.txt")), "alpha");
    EXPECT_EQ(text(table.get("/b.txt")), std::string(100000, 'b'));
    EXPECT_EQ(text(table.get("/empty")), "");
    // Lookup is exact: a path without the leading slash, with another case, or unknown all give
    // nothing.
    EXPECT_FALSE(table.get("a.txt"));
    EXPECT_FALSE(table.get("/A.txt"));
    EXPECT_FALSE(table.get("/c.txt"));

    // A stream cut short, one that decodes to more than recorded, and one
    // that decodes to less are all "not found".
    auto& assets = fixture.assets();
    // Dropping the last two compressed bytes leaves an incomplete stream.
    assets[0].stream = assets[0].stream.first(assets[0].stream.size() - 2);
    assets[1].size -= 1;
    assets[2].size += 1;
    // The entries were altered in place, so a new table is taken to see the changes.
    table = fixture.table();
    EXPECT_FALSE(table.get("/a.txt"));
    EXPECT_FALSE(table.get("/b.txt"));
    EXPECT_FALSE(table.get("/empty"));
}

TEST(EmbeddedAssetTable, CspHashesAreTheGlobalOnesThenThePagesOwn) {
    const CspHash global{CspHashKind::script, "'sha256-global='"};
    const CspHash inline_script{CspHashKind::script, "'sha256-inline='"};
    const CspHash inline_style{CspHashKind::style, "'sha256-style='"};
    // /index.html has an empty list and /other.html has two hashes of its own. The global hash
    // comes first in every result, and a path with no page entry gets the global hash alone.
    testing::AssetTableFixture fixture({{"/index.html", "<html></html>"}, {"/other.html", "<html></html>"}}, {global},
                                       {{"/index.html", {}}, {"/other.html", {inline_script, inline_style}}});
    EmbeddedAssetTable table = fixture.table();
    auto texts = [](const std::vector<CspHash>& hashes) {
        std::vector<std::string_view> out;
        for (const auto& h : hashes) out.push_back(h.text);
        return out;
    };
    EXPECT_EQ(texts(table.csp_hashes("/index.html")), std::vector<std::string_view>{global.text});
    EXPECT_EQ(texts(table.csp_hashes("/other.html")),
              (std::vector<std::string_view>{global.text, inline_script.text, inline_style.text}));
    EXPECT_EQ(texts(table.csp_hashes("/missing.html")), std::vector<std::string_view>{global.text});
}

}  // namespace
}  // namespace vorlen::context
