#include "common/url.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

struct Case {
    const char* input;
    const char* base;      // nullptr: parsed as absolute
    const char* expected;  // the serialised URL, or the parser's error text
};

std::string parse_text(const Case& c) {
    std::optional<Url> base;
    if (c.base) {
        auto parsed = parse_url(c.base);
        if (!parsed) return "bad base: " + parsed.error().text();
        base = *parsed;
    }
    auto url = parse_url(c.input, base ? &*base : nullptr);
    return url ? url->href() : url.error().text();
}

TEST(UrlParse, AbsoluteUrls) {
    const Case cases[] = {
        {"https://example.com", nullptr, "https://example.com/"},
        {"HTTPS://EXAMPLE.com:443/a/b/", nullptr, "https://example.com/a/b/"},
        {"http://example.com:80/", nullptr, "http://example.com/"},
        {"https://example.com:8443/x", nullptr, "https://example.com:8443/x"},
        {"https://example.com:/x", nullptr, "https://example.com/x"},
        {"https://example.com:0065535/", nullptr, "https://example.com:65535/"},
        {"  https://example.com/\t\na\r  ", nullptr, "https://example.com/a"},
        {"https:example.com/p", nullptr, "https://example.com/p"},
        {"https:///host/p", nullptr, "https://host/p"},
        {"https:\\\\example.com\\a\\b", nullptr, "https://example.com/a/b"},
        {"https://user:pa ss@example.com/", nullptr, "https://user:pa%20ss@example.com/"},
        {"https://a@b@example.com/", nullptr, "https://a%40b@example.com/"},
        {"https://:secret@example.com/", nullptr, "https://:secret@example.com/"},
        {"https://example.com/a/./b/../c/%2e%2E/d", nullptr, "https://example.com/a/d"},
        {"https://example.com/a/..", nullptr, "https://example.com/"},
        {"https://example.com/a/.", nullptr, "https://example.com/a/"},
        {"https://example.com/../../x", nullptr, "https://example.com/x"},
        {"https://example.com/a b/\"<>`{}?q r'\"#f g`", nullptr,
         "https://example.com/a%20b/%22%3C%3E%60%7B%7D?q%20r%27%22#f%20g%60"},
        {"https://example.com/caf\xC3\xA9", nullptr, "https://example.com/caf%C3%A9"},
        {"https://example.com/?", nullptr, "https://example.com/?"},
        {"https://example.com/#", nullptr, "https://example.com/#"},
        {"mailto:someone@example.com", nullptr, "mailto:someone@example.com"},
        {"foo://host/a/../b", nullptr, "foo://host/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_text(c), c.expected) << c.input;
}

TEST(UrlParse, Hosts) {
    const Case cases[] = {
        {"https://EXAMPLE.COM./", nullptr, "https://example.com./"},
        {"https://b\xC3\xBC"
         "cher.example/",
         nullptr, "https://xn--bcher-kva.example/"},
        {"https://fa\xC3\x9F.de/", nullptr, "https://xn--fa-hia.de/"},
        {"https://%62%C3%BCcher.example/", nullptr, "https://xn--bcher-kva.example/"},
        {"https://-x-.example/", nullptr, "https://-x-.example/"},
        {"https://127.0.0.1:8080/", nullptr, "https://127.0.0.1:8080/"},
        {"https://0x7f.1/", nullptr, "https://127.0.0.1/"},
        {"https://2130706433/", nullptr, "https://127.0.0.1/"},
        {"https://0177.0.0.01/", nullptr, "https://127.0.0.1/"},
        {"https://192.168.257/", nullptr, "https://192.168.1.1/"},
        {"https://[::1]:443/", nullptr, "https://[::1]/"},
        {"https://[2001:DB8:0:0:1:0:0:1]/", nullptr, "https://[2001:db8::1:0:0:1]/"},
        {"https://[::ffff:192.168.0.1]/", nullptr, "https://[::ffff:c0a8:1]/"},
        {"https://[0:0:0:0:0:0:0:0]/", nullptr, "https://[::]/"},
        {"https://[1:0:2:0:0:3:0:0]/", nullptr, "https://[1:0:2::3:0:0]/"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_text(c), c.expected) << c.input;
}

TEST(UrlParse, Errors) {
    const Case cases[] = {
        {"", nullptr, "relative URL without a base"},
        {"releases/latest.json", nullptr, "relative URL without a base"},
        {"https://", nullptr, "empty host"},
        {"https:///", nullptr, "empty host"},
        {"https://user@/", nullptr, "empty host"},
        {"https://:443/", nullptr, "empty host"},
        {"https://example.com:65536/", nullptr, "invalid port number"},
        {"https://example.com:12a/", nullptr, "invalid port number"},
        {"https://example.com:-1/", nullptr, "invalid port number"},
        {"https://1.2.3.256/", nullptr, "invalid IPv4 address"},
        {"https://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
        {"https://0x100000000/", nullptr, "invalid IPv4 address"},
        {"https://foo.09/", nullptr, "invalid IPv4 address"},
        {"https://[::1/", nullptr, "invalid IPv6 address"},
        {"https://[1:2:3:4:5:6:7:8:9]/", nullptr, "invalid IPv6 address"},
        {"https://[1::2::3]/", nullptr, "invalid IPv6 address"},
        {"https://[::1.2.3.256]/", nullptr, "invalid IPv6 address"},
        {"https://exa%20mple.com/", nullptr, "invalid domain character"},
        {"https://exa<mple.com/", nullptr, "invalid domain character"},
        {"https://exa%25mple.com/", nullptr, "invalid domain character"},
        {"https://xn--a.example/", nullptr, "invalid international domain name"},
        {"https://\xE2\x80\x8D.example/", nullptr, "invalid international domain name"},
        {"x", "mailto:a@b", "relative URL with a cannot-be-a-base base"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_text(c), c.expected) << c.input;
}

TEST(UrlParse, RelativeReferences) {
    const char* base = "https://cdn.example.com/vorlen/base/?q#f";
    const Case cases[] = {
        {"releases/stable/linux-x86_64/latest.json", base,
         "https://cdn.example.com/vorlen/base/releases/stable/linux-x86_64/latest.json"},
        {"chunks/abc", "https://cdn.example.com/", "https://cdn.example.com/chunks/abc"},
        {"chunks/abc", "https://cdn.example.com/vorlen", "https://cdn.example.com/chunks/abc"},
        {"../up", base, "https://cdn.example.com/vorlen/up"},
        {"../../../../up", base, "https://cdn.example.com/up"},
        {"/root", base, "https://cdn.example.com/root"},
        {"//other.example/x", base, "https://other.example/x"},
        {"\\\\other.example\\x", base, "https://other.example/x"},
        {"?z", base, "https://cdn.example.com/vorlen/base/?z"},
        {"#g", base, "https://cdn.example.com/vorlen/base/?q#g"},
        {"", base, "https://cdn.example.com/vorlen/base/?q"},
        {"https:rel", base, "https://cdn.example.com/vorlen/base/rel"},
        {"http:rel", base, "http://rel/"},
        {"a b?c d", base, "https://cdn.example.com/vorlen/base/a%20b?c%20d"},
        {"#x", "mailto:a@b", "mailto:a@b#x"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_text(c), c.expected) << c.input << " against " << c.base;
}

TEST(UrlParse, ExposesComponents) {
    auto url = parse_url("https://u:p@Example.com:8443/a/b?x=1#frag");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "u");
    EXPECT_EQ(url->password, "p");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path_text(), "/a/b");
    EXPECT_EQ(url->query, "x=1");
    EXPECT_EQ(url->fragment, "frag");
    EXPECT_TRUE(url->is_special());

    auto plain = parse_url("https://example.com");
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->query.has_value());
    EXPECT_FALSE(plain->fragment.has_value());
    EXPECT_FALSE(plain->port.has_value());
}

}  // namespace
}  // namespace vorlen
