#include "context/asset_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "asset_table_fixture.h"

namespace vorlen::context {
namespace {

using testing::AssetTableFixture;

const std::string kIndex =
    "<!DOCTYPE html>\n<html><head><script type=\"module\" src=\"/assets/index-AbC_12-x.js\"></script></head></html>\n";
const std::string kScript = "console.log('page');\n";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0');
const std::string kWoff2 = std::string("wOF2\x00\x01\x00\x00", 8) + std::string(40, 'x');
constexpr std::string_view kScriptHash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";

AssetTableFixture page_files() {
    return AssetTableFixture(
        {
            {"/index.html", kIndex},
            {"/about.html", "<p>about</p>"},
            {"/docs/index.html", "<html>docs</html>"},
            {"/assets/index-AbC_12-x.js", kScript},
            {"/assets/index-Qq.css", "body{}"},
            {"/assets/logo-Zz.png", kPng},
            {"/assets/font-Yy.woff2", kWoff2},
            {"/assets/pt-BV5okG4O.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
            {"/assets/A.txt", "capital A"},
            {"/THIRD_PARTY_NOTICES.txt", "Licences"},
            {"/data.json", "{}"},
            {"/über.txt", "umlaut"},
        },
        {{CspHashKind::script, kScriptHash}});
}

const SecuritySettings kSecurity{"default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'", true};

std::string body_of(const AssetResponse& r) { return std::string(r.body.begin(), r.body.end()); }

std::optional<std::string> header(const AssetResponse& r, std::string_view name) {
    for (const auto& [key, value] : r.headers)
        if (key == name) return value;
    return std::nullopt;
}

struct ServeCase {
    std::string uri;
    std::string expected_body;  // the file whose bytes come back
    std::string content_type;
    bool has_policy;
};

class ServeAsset : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeAsset, AnswersWithTheRightFileTypeAndHeaders) {
    AssetTableFixture fixture = page_files();
    const ServeCase& c = GetParam();
    AssetResponse r = serve_asset(fixture.table(), kSecurity, c.uri);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body_of(r), c.expected_body);
    EXPECT_EQ(r.content_type, c.content_type);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "vorlen://localhost");
    EXPECT_EQ(header(r, "Content-Security-Policy").has_value(), c.has_policy);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServeAsset,
    ::testing::Values(
        // The root, with and without a slash, and the page by name.
        ServeCase{"vorlen://localhost", kIndex, "text/html", true},
        ServeCase{"vorlen://localhost/", kIndex, "text/html", true},
        ServeCase{"vorlen://localhost/index.html", kIndex, "text/html", true},
        // "/about" finds "/about.html", "/docs/" finds "/docs/index.html".
        ServeCase{"vorlen://localhost/about", "<p>about</p>", "text/html", true},
        ServeCase{"vorlen://localhost/docs/", "<html>docs</html>", "text/html", true},
        // Addresses that name no file get the page document, typed by its bytes.
        ServeCase{"vorlen://localhost/settings", kIndex, "text/html", true},
        ServeCase{"vorlen://localhost/assets/", kIndex, "text/html", true},
        ServeCase{"vorlen://localhost/assets/missing.js", kIndex, "text/html", true},
        ServeCase{"vorlen://localhost/Assets/logo-Zz.png", kIndex, "text/html", true},
        // Queries and fragments are ignored; escapes are decoded before lookup.
        ServeCase{"vorlen://localhost/assets/index-AbC_12-x.js?v=2", kScript, "text/javascript", false},
        ServeCase{"vorlen://localhost/assets/index-AbC_12-x.js#top", kScript, "text/javascript", false},
        ServeCase{"vorlen://localhost/assets/%41.txt", "capital A", "text/plain", false},
        ServeCase{"vorlen://localhost/%C3%BCber.txt", "umlaut", "text/plain", false},
        // Empty and "." components vanish, "\" separates like "/".
        ServeCase{"vorlen://localhost//assets/./index-Qq.css", "body{}", "text/css", false},
        ServeCase{"vorlen://localhost/assets\\index-Qq.css", "body{}", "text/css", false},
        // ".." never climbs: it names no key.
        ServeCase{"vorlen://localhost/assets/../index.html", kIndex, "text/html", true},
        ServeCase{"vorlen://localhost/assets/%2e%2e/data.json", kIndex, "text/html", true},
        // Content types: signatures first, ".svg" by extension alone, then extensions.
        ServeCase{"vorlen://localhost/assets/logo-Zz.png", kPng, "image/png", false},
        ServeCase{"vorlen://localhost/assets/font-Yy.woff2", kWoff2, "application/font-woff", false},
        ServeCase{"vorlen://localhost/assets/pt-BV5okG4O.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                  "image/svg+xml", false},
        ServeCase{"vorlen://localhost/THIRD_PARTY_NOTICES.txt", "Licences", "text/plain", false},
        ServeCase{"vorlen://localhost/data.json", "{}", "application/json", false},
        // Other origins, and names that merely begin like ours, get the page.
        ServeCase{"https://example.com/data.json", kIndex, "text/html", true},
        ServeCase{"vorlen://localhost.evil/data.json", kIndex, "text/html", true},
        ServeCase{"vorlen://localhost:8080/data.json", kIndex, "text/html", true}));

TEST(ServeAssetPolicy, HtmlCarriesThePolicyWithTheScriptHashAppended) {
    AssetTableFixture fixture = page_files();
    AssetResponse r = serve_asset(fixture.table(), kSecurity, "vorlen://localhost/");
    EXPECT_EQ(
        header(r, "Content-Security-Policy"),
        "default-src 'self'; script-src 'self' " + std::string(kScriptHash) + "; style-src 'self' 'unsafe-inline'");
}

TEST(ServeAssetPolicy, NoHashesWhenTheSettingsForbidExtendingThePolicy) {
    AssetTableFixture fixture = page_files();
    SecuritySettings fixed = kSecurity;
    fixed.extend_policy_with_hashes = false;
    AssetResponse r = serve_asset(fixture.table(), fixed, "vorlen://localhost/");
    EXPECT_EQ(header(r, "Content-Security-Policy"), kSecurity.policy);
}

TEST(ServeAssetFallbacks, MissingPageDocumentIsA500NamingThePath) {
    AssetTableFixture fixture({{"/assets/a.css", "a{}"}});
    AssetResponse r = serve_asset(fixture.table(), kSecurity, "vorlen://localhost/settings/?x=1");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_EQ(body_of(r), "asset not found: settings");
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "vorlen://localhost");
    EXPECT_FALSE(header(r, "Content-Security-Policy"));

    AssetResponse root = serve_asset(fixture.table(), kSecurity, "vorlen://localhost/");
    EXPECT_EQ(body_of(root), "asset not found: index.html");
}

TEST(ServeAssetFallbacks, DamagedStreamFallsBackToThePageDocument) {
    AssetTableFixture fixture = page_files();
    for (EmbeddedAsset& a : fixture.assets())
        if (a.path == "/data.json") a.stream = a.stream.first(a.stream.size() - 1);
    AssetResponse r = serve_asset(fixture.table(), kSecurity, "vorlen://localhost/data.json");
    EXPECT_EQ(body_of(r), kIndex);
}

TEST(ServeAssetFallbacks, InvalidUtf8InHtmlAndAddressesIsReplaced) {
    AssetTableFixture fixture({{"/index.html", "<html>\xff\xc3</html>"}, {"/\xEF\xBF\xBD.txt", "replaced"}});
    EXPECT_EQ(body_of(serve_asset(fixture.table(), kSecurity, "vorlen://localhost/")),
              "<html>\xEF\xBF\xBD\xEF\xBF\xBD</html>");
    EXPECT_EQ(body_of(serve_asset(fixture.table(), kSecurity, "vorlen://localhost/%FF.txt")), "replaced");
}

TEST(ContentType, SniffsHtmlOnlyForRealTagsAndFallsBackToTheExtension) {
    struct Case {
        std::string path;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"page", "  \n<!doctype html><html>", "text/html"},
        {"x.js", "<BODY>", "text/html"},
        {"x.js", "<bodyx>", "text/javascript"},
        {"x.css", "<p", "text/css"},
        {"x.mjs", "export {}", "text/javascript"},
        {"x.ico", "ico", "image/vnd.microsoft.icon"},
        {"x.woff2", "not a font", "text/html"},
        {"noextension", "plain", "text/html"},
        {"x.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml"},
    };
    for (const Case& c : cases) {
        std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(content_type_for(c.path, bytes), c.expected) << c.path << " " << c.bytes;
    }
}

TEST(ServeAssetNonces, EachResponseCarriesFreshNoncesThatItsHeaderAdmits) {
    AssetTableFixture fixture({{"/index.html", "<script nonce=\"{{vorlen:script-nonce}}\">x()</script>"}},
                              {{CspHashKind::script, kScriptHash}});
    auto nonce_of = [](const AssetResponse& r) {
        const std::string body = body_of(r);
        const std::size_t start = body.find('"') + 1;
        return body.substr(start, body.find('"', start) - start);
    };
    AssetResponse first = serve_asset(fixture.table(), kSecurity, "vorlen://localhost/");
    AssetResponse second = serve_asset(fixture.table(), kSecurity, "vorlen://localhost/");
    ASSERT_EQ(first.status, 200);
    const std::string nonce = nonce_of(first);
    EXPECT_FALSE(nonce.empty());
    EXPECT_EQ(nonce.find_first_not_of("0123456789"), std::string::npos) << nonce;
    EXPECT_NE(nonce, nonce_of(second));
    EXPECT_EQ(header(first, "Content-Security-Policy"), "default-src 'self'; script-src 'self' 'nonce-" + nonce + "' " +
                                                            std::string(kScriptHash) +
                                                            "; style-src 'self' 'unsafe-inline'");

    // A page the policy may not be extended for keeps its markers.
    const SecuritySettings fixed{kSecurity.policy, false};
    AssetResponse unchanged = serve_asset(fixture.table(), fixed, "vorlen://localhost/");
    EXPECT_EQ(body_of(unchanged), "<script nonce=\"{{vorlen:script-nonce}}\">x()</script>");
    EXPECT_EQ(header(unchanged, "Content-Security-Policy"), kSecurity.policy);

    // No nonce, no page: the page would be refused its script anyway.
    NonceSource failing = []() -> Expected<std::uint64_t> { return Error("no randomness"); };
    AssetResponse failed = serve_asset(fixture.table(), kSecurity, "vorlen://localhost/", failing);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.content_type, "text/plain");
    EXPECT_EQ(body_of(failed), "Cannot make a nonce for the page: no randomness");
    EXPECT_EQ(header(failed, "Access-Control-Allow-Origin"), "vorlen://localhost");
}

// The table this program carries, not a fixture: the licence notices are a
// file of their own, and they name the licence of every kind of third-party
// file the page holds.
TEST(BuiltinAssets, ServeTheLicenceNoticesAsPlainText) {
    const EmbeddedAssetTable table = builtin_asset_table();
    const SecuritySettings security = builtin_security_settings();
    ASSERT_NE(table.find("/THIRD_PARTY_NOTICES.txt"), nullptr);
    AssetResponse notices = serve_asset(table, security, "vorlen://localhost/THIRD_PARTY_NOTICES.txt");
    EXPECT_EQ(notices.status, 200);
    EXPECT_EQ(notices.content_type, "text/plain");
    for (const auto& [name, value] : notices.headers) EXPECT_NE(name, "Content-Security-Policy");
    const std::string text = body_of(notices);
    EXPECT_TRUE(text.starts_with("Third-party software in the Maravel Vorlen launcher\n")) << text.substr(0, 200);

    bool has_fonts = false;
    bool has_flags = false;
    for (const EmbeddedAsset& asset : table.iter()) {
        has_fonts = has_fonts || asset.path.ends_with(".woff2");
        has_flags = has_flags || asset.path.ends_with(".svg");
    }
    if (has_fonts) {
        EXPECT_NE(text.find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos);
    }
    if (has_flags) {
        EXPECT_NE(text.find("\nflag-icons "), std::string::npos);
    }
    if (table.find("/assets/placeholder.js") == nullptr) {
        // The page's script is built from React; its notice travels too.
        EXPECT_NE(text.find("\nreact "), std::string::npos);
        EXPECT_NE(text.find("\nlucide-react "), std::string::npos);
    }
}

}  // namespace
}  // namespace vorlen::context
