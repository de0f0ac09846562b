/*
 * Tests fetch_news, which fetches the news feed over HTTPS and answers its text unchanged, and
 * check_utf8, whose error text an invalid body also gets. An absent address answers nothing
 * without a request. An address is refused before any request for its length, stray bytes, scheme
 * or credentials. Answers are refused for error statuses, redirects, more than kMaxNewsBytes, or
 * invalid UTF-8. Errors are read through message(), the outermost entry.
 */
#include "launcher/news_feed.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/strict_utf8.h"
#include "support/https_test_server.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

using testing::Fault;
using testing::HttpsTestServer;

class NewsFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<HttpsTestServer>(dir_.path());
        std::ofstream(dir_.path() / "news.json", std::ios::binary) << feed_;
        options_.extra_ca_file = server_->ca_file();
        // Loaded test machines connect slowly; only the stall test is about limits.
        options_.connect_timeout = std::chrono::seconds(120);
        options_.wait_timeout = std::chrono::seconds(120);
    }

    std::string url(const std::string& path = "news.json") const { return server_->base_url() + path; }

    // The page sees the outermost message alone.
    std::string failure(const std::optional<std::string>& address) {
        auto result = fetch_news(address, options_);
        if (result.ok()) return "(answered)";
        return result.error().message();
    }

    testing::TempDir dir_;
    // The feed holds non-ASCII text, so the equality checks show the body is passed through byte
    // for byte.
    std::string feed_ = R"({"items":[{"title":"Patch 1.2 — nouveautés"}]})";
    std::unique_ptr<HttpsTestServer> server_;
    NewsClientOptions options_;
};

TEST_F(NewsFeedTest, AnswersTheFeedTextUnchangedWithOneAcceptHeader) {
    auto news = fetch_news(url(), options_);
    ASSERT_TRUE(news.ok()) << news.error().text();
    EXPECT_EQ(**news, feed_);

    auto seen = server_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    // No User-Agent header is sent.
    EXPECT_EQ(seen[0].header("User-Agent"), std::nullopt);
}

TEST_F(NewsFeedTest, NoAddressAnswersNothingWithoutARequest) {
    auto news = fetch_news(std::nullopt, options_);
    ASSERT_TRUE(news.ok());
    EXPECT_FALSE(news->has_value());
    EXPECT_EQ(server_->request_count(), 0u);
}

TEST_F(NewsFeedTest, BodyEdgesAnsweredAsText) {
    struct Case {
        const char* name;
        std::string body;
    };
    // An empty body, a leading byte-order mark and a body of exactly kMaxNewsBytes are all
    // answered as they came; one byte more is refused in RefusedAnswers.
    const Case cases[] = {
        {"empty", ""},
        {"byte-order mark kept", "\xEF\xBB\xBF[]"},
        {"exactly the limit", std::string(kMaxNewsBytes, 'n')},
    };
    for (const auto& c : cases) {
        server_->add_fault(Fault{.body = c.body});
        auto news = fetch_news(url(), options_);
        ASSERT_TRUE(news.ok()) << c.name << ": " << news.error().text();
        EXPECT_EQ(**news, c.body) << c.name;
    }
}

TEST_F(NewsFeedTest, RefusedAddressesSendNothing) {
    const std::string base = server_->base_url();
    // longest is exactly kMaxNewsUrlBytes long, the largest allowed address, so adding one byte
    // makes it invalid.
    std::string longest = base + std::string(kMaxNewsUrlBytes - base.size(), 'a');
    struct Case {
        std::string address;
        std::string message;
    };
    // Overlength, surrounding spaces, a tab and the odd bytes below all give "Invalid news URL.".
    // A relative address fails parsing with its own text, and http or any user name or password is
    // refused as not HTTPS without credentials.
    const Case cases[] = {
        {longest + "a", "Invalid news URL."},
        {base + "news.json ", "Invalid news URL."},
        {" " + base, "Invalid news URL."},
        {base + "ne\tws.json", "Invalid news URL."},
        {base + "news.json\xC2\xA0", "Invalid news URL."},
        {base + "news\xE3\x80\x80.json", "Invalid news URL."},
        {base + "news\xC2\x85.json", "Invalid news URL."},
        {base + "news\x7F.json", "Invalid news URL."},
        {"news.json", "relative URL without a base"},
        {"http://127.0.0.1:" + std::to_string(server_->port()) + "/news.json",
         "News requires HTTPS without credentials."},
        {"https://user@127.0.0.1:" + std::to_string(server_->port()) + "/", "News requires HTTPS without credentials."},
        {"https://user:pw@127.0.0.1:" + std::to_string(server_->port()) + "/",
         "News requires HTTPS without credentials."},
        {"https://:pw@127.0.0.1:" + std::to_string(server_->port()) + "/", "News requires HTTPS without credentials."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.address), c.message) << c.address;
    // None of the refused addresses produced a request.
    EXPECT_EQ(server_->request_count(), 0u);

    // The longest allowed address is sent (and simply not found).
    EXPECT_EQ(failure(longest), "News feed is unavailable.");
    // Parsing lower-cases the scheme.
    std::string upper = base;
    upper.replace(0, 5, "HTTPS");
    EXPECT_EQ(failure(upper + "news.json"), "(answered)");
}

TEST_F(NewsFeedTest, RefusedAnswers) {
    const std::string too_large = "News feed is too large.";
    struct Case {
        const char* name;
        Fault fault;
        std::string message;
    };
    // A redirect is not followed: it answers unavailable, and the target is never requested.
    const Case cases[] = {
        {"not found", Fault{.status = 404}, "News feed is unavailable."},
        {"server error", Fault{.status = 503}, "News feed is unavailable."},
        {"redirect", Fault{.status = 302, .location = url("elsewhere.json")}, "News feed is unavailable."},
        {"declared too large", Fault{.body = std::string(kMaxNewsBytes + 1, 'n')}, too_large},
        {"undeclared too large", Fault{.body = std::string(kMaxNewsBytes + 1, 'n'), .omit_content_length = true},
         too_large},
        {"invalid UTF-8", Fault{.body = "[\"caf\xE9\"]"}, "invalid utf-8 sequence of 1 bytes from index 5"},
    };
    for (const auto& c : cases) {
        server_->add_fault(c.fault);
        EXPECT_EQ(failure(url()), c.message) << c.name;
    }
    EXPECT_EQ(server_->request_count("/elsewhere"), 0u);
}

TEST_F(NewsFeedTest, UndeclaredBodyWithinTheLimitIsRead) {
    // Without Content-Length, a body within the limit is read to its end.
    server_->add_fault(Fault{.body = feed_, .omit_content_length = true});
    auto news = fetch_news(url(), options_);
    ASSERT_TRUE(news.ok()) << news.error().text();
    EXPECT_EQ(**news, feed_);
}

TEST_F(NewsFeedTest, ASilentServerEndsWithTheClientsTimeout) {
    // Only the wait limit is cut to 1 s; the server stalls 60 s before its headers, so the
    // client's limit ends the request.
    options_.wait_timeout = std::chrono::seconds(1);
    server_->add_fault(Fault{.stall_before_head = std::chrono::seconds(60)});
    auto news = fetch_news(url(), options_);
    ASSERT_FALSE(news.ok());
    // The outer message names the request, and the cause is the last entry.
    EXPECT_EQ(news.error().message(), "error sending request for url (" + url() + ")");
    EXPECT_EQ(news.error().entries().back(), "operation timed out");
}

TEST(StrictUtf8Test, RefusesEveryMalformedForm) {
    EXPECT_TRUE(check_utf8("plain ascii, é, €, 𝄞").ok());
    // When a lead byte and one valid continuation come before a bad byte, the error counts 2
    // bytes; a sequence cut short by the end of input is reported as incomplete, not invalid.
    const std::pair<std::string, std::string> bad[] = {
        {"a\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong "/"
        {"\xE0\x80\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
        {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"ab\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& [bytes, message] : bad) {
        auto checked = check_utf8(bytes);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().text(), message);
    }
}

}  // namespace
}  // namespace vorlen
