/*
 * Tests the launcher configuration readers. One test checks that the built-in configuration string
 * matches the configured source file byte for byte. Another runs the checked-in document through
 * the launcher, links and news readers. The rest probe `read_launcher_config`, `read_game_links`,
 * `read_news_config`, `read_location` and the link-key helpers with small inline documents,
 * including the exact error texts with line and column.
 */
#include "launcher/launcher_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "builtin_config_source.h"
#include "launcher/builtin_config.h"

namespace vorlen {
namespace {

// A file that cannot be opened yields an empty string, which the built-in test refuses explicitly.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The smallest document the back end accepts, with `extra` spliced in
// before its closing brace.
std::string config_with(const std::string& extra) {
    // `extra` must begin with a comma, or be empty, for the result to stay valid JSON.
    return R"({"id":"g","channel":"stable","platforms":{"windows-x86_64":{"executable":"G.exe","args":[]}})" + extra +
           "}";
}

TEST(LauncherConfigTest, BuiltInDocumentIsTheConfiguredFileByteForByte) {
    // The path comes from a build-time macro, so this compares against whichever file the build
    // embedded.
    const std::string file = read_file(VORLEN_BUILTIN_CONFIG_SOURCE);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(builtin_launcher_config(), file);
}

TEST(LauncherConfigTest, CheckedInDocumentHasEverythingTheBackEndReads) {
    // Checks shape rather than exact secrets: an https base URL, a 64-character lowercase hex key,
    // a 152-character update key, four platform entries, and a links table of three in which shop
    // and website coincide.
    const std::string document = read_file(VORLEN_SOURCE_DIR "/config/launcher.json");

    auto config = read_launcher_config(document);
    ASSERT_TRUE(config.ok()) << config.error().text();
    EXPECT_EQ(config->id, "maravelvorlen");
    EXPECT_EQ(config->channel, "stable");
    ASSERT_TRUE(config->release_base_url);
    EXPECT_EQ(config->release_base_url->rfind("https://", 0), 0u);
    EXPECT_TRUE(config->release_base_url->ends_with("/maravelvorlen/game/"));
    ASSERT_TRUE(config->public_key);
    EXPECT_EQ(config->public_key->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(config->public_key->size(), 64u);
    ASSERT_TRUE(config->launcher_update);
    EXPECT_TRUE(config->launcher_update->endpoint.ends_with("/maravelvorlen/launcher/latest.json"));
    EXPECT_EQ(config->launcher_update->public_key.size(), 152u);
    ASSERT_EQ(config->platforms.size(), 4u);
    EXPECT_EQ(config->platforms.at("windows-x86_64").executable, "Maravel Vorlen.exe");
    EXPECT_EQ(config->platforms.at("macos-aarch64").executable, "MaravelVorlen.app/Contents/MacOS/MaravelVorlen");
    EXPECT_EQ(config->platforms.at("linux-x86_64").executable, "MaravelVorlen");
    EXPECT_TRUE(config->platforms.at("linux-x86_64").args.empty());

    auto links = read_game_links(document);
    ASSERT_TRUE(links.ok()) << links.error().text();
    ASSERT_TRUE(links->table);
    EXPECT_EQ(links->table->size(), 3u);
    EXPECT_EQ(links->table->at(LinkKey::shop), links->table->at(LinkKey::website));

    auto news = read_news_config(document);
    ASSERT_TRUE(news.ok()) << news.error().text();
    ASSERT_TRUE(*news && (*news)->feed_url);
    EXPECT_TRUE((*news)->feed_url->ends_with("/maravelvorlen/news/news.json"));
}

// An absent key and an explicit null must both leave the optional empty.
TEST(LauncherConfigTest, OptionalSettingsMayBeAbsentOrNull) {
    for (const std::string& extra :
         {std::string(), std::string(R"(,"releaseBaseUrl":null,"publicKey":null,"launcherUpdate":null)")}) {
        auto config = read_launcher_config(config_with(extra));
        ASSERT_TRUE(config.ok()) << config.error().text();
        EXPECT_FALSE(config->release_base_url);
        EXPECT_FALSE(config->public_key);
        EXPECT_FALSE(config->launcher_update);
    }
}

TEST(LauncherConfigTest, PlatformsAndLaunchEntries) {
    // A duplicated platform key is not an error: the last entry wins, both executable and args.
    auto twice = read_launcher_config(
        R"({"id":"g","channel":"c","platforms":{"k":{"executable":"first","args":[]},"k":{"executable":"second","args":["-x"]}}})");
    ASSERT_TRUE(twice.ok()) << twice.error().text();
    EXPECT_EQ(twice->platforms.at("k").executable, "second");
    EXPECT_EQ(twice->platforms.at("k").args, std::vector<std::string>{"-x"});

    // Columns are 1-based positions where the parser noticed the problem. For
    // `{"id":"g","platforms":{}}` the closing brace at column 25 is where the missing `channel`
    // shows.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {R"({"id":"g","channel":"c","platforms":{"k":{"executable":"G"}}})",
         "missing field `args` at line 1 column 59"},
        {R"({"id":"g","channel":"c","platforms":[]})", "invalid type: sequence, expected a map at line 1 column 36"},
        {R"({"id":"g","channel":"c","platforms":{"k":"G"}})",
         "invalid type: string \"G\", expected struct Launch at line 1 column 44"},
        {R"({"id":"g","platforms":{}})", "missing field `channel` at line 1 column 25"},
        {config_with(R"(,"launcherUpdate":{"endpoint":"https://u.invalid/"})"),
         "missing field `publicKey` at line 1 column 143"},
    };
    for (const auto& [document, expected] : failures) {
        auto config = read_launcher_config(document);
        ASSERT_FALSE(config.ok()) << document;
        EXPECT_EQ(config.error().text(), expected) << document;
    }
}

// `read_game_links` ignores every other key, even an invalid `news`. A null link is kept as an
// empty entry, while absent names are absent from the table. Unknown names and a repeated `links`
// key are refused.
TEST(LauncherConfigTest, GameLinksAndNewsReadOnlyTheirOwnKey) {
    auto none = read_game_links(config_with(""));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->table);

    auto shop_null = read_game_links(R"({"links":{"shop":null,"discord":"https://d.invalid/"},"news":5})");
    ASSERT_TRUE(shop_null.ok()) << shop_null.error().text();
    ASSERT_TRUE(shop_null->table);
    EXPECT_FALSE(shop_null->table->at(LinkKey::shop));
    EXPECT_EQ(shop_null->table->count(LinkKey::website), 0u);
    EXPECT_EQ(shop_null->table->at(LinkKey::discord), "https://d.invalid/");

    EXPECT_EQ(read_game_links(R"({"links":{"blog":"https://b.invalid/"}})").error().text(),
              "unknown variant `blog`, expected one of `shop`, `website`, `discord` at line 1 column 16");
    EXPECT_EQ(read_game_links(R"({"links":null,"links":{}})").error().text(),
              "duplicate field `links` at line 1 column 21");

    // `read_news_config` likewise ignores `links`, even one that would fail the links reader. A
    // null `feedUrl` is allowed.
    auto no_news = read_news_config(R"({"links":{"blog":1}})");
    ASSERT_TRUE(no_news.ok()) << no_news.error().text();
    EXPECT_FALSE(*no_news);
    auto null_feed = read_news_config(R"({"news":{"feedUrl":null,"items":[{"id":"x"}]}})");
    ASSERT_TRUE(null_feed.ok()) << null_feed.error().text();
    ASSERT_TRUE(*null_feed);
    EXPECT_FALSE((*null_feed)->feed_url);
    EXPECT_EQ(read_news_config(R"({"news":{},"news":{}})").error().text(),
              "duplicate field `news` at line 1 column 17");
}

// The location file must be exactly one object with a string `path`. A trailing newline is fine,
// but a leading byte-order mark, trailing text, extra fields or a null path are refused.
TEST(LauncherConfigTest, LocationRefusesAnythingButOnePath) {
    auto location = read_location("{\"path\":\"/home/p/Games\"}\n");
    ASSERT_TRUE(location.ok()) << location.error().text();
    EXPECT_EQ(location->path, "/home/p/Games");

    const std::vector<std::pair<std::string, std::string>> failures = {
        {R"({"path":"/g","other":1})", "unknown field `other`, expected `path` at line 1 column 20"},
        {"{}", "missing field `path` at line 1 column 2"},
        {"\xEF\xBB\xBF{\"path\":\"/g\"}", "expected value at line 1 column 1"},
        {R"({"path":"/g"} x)", "trailing characters at line 1 column 15"},
        {R"({"path":null})", "invalid type: null, expected a string at line 1 column 12"},
        {"[]", "invalid length 0, expected struct Location with 1 element at line 1 column 2"},
    };
    for (const auto& [bytes, expected] : failures) {
        auto read = read_location(bytes);
        ASSERT_FALSE(read.ok()) << bytes;
        EXPECT_EQ(read.error().text(), expected) << bytes;
    }
}

// Link-key names are case-sensitive in both directions: `Shop` is refused, and `link_key_name`
// returns the lowercase name.
TEST(LauncherConfigTest, LinkKeyArgumentsMustBeExactNames) {
    EXPECT_EQ(*visit_link_key("discord"), LinkKey::discord);
    EXPECT_EQ(visit_link_key("Shop").error().text(),
              "unknown variant `Shop`, expected one of `shop`, `website`, `discord`");
    EXPECT_EQ(link_key_name(LinkKey::website), "website");
}

}  // namespace
}  // namespace vorlen
