/*
 * Exercises resolve_release_url and fetch_latest_release against a local ServedRelease server
 * whose faults are queued. Each fault answers one request in turn. Once the queue is empty, the
 * server serves the real release, so a case's list of statuses decides how many attempts fail
 * before one succeeds. The tests read the server's request log to count attempts and to check
 * headers and timing. They compare error texts in which later entries follow the first after ": ".
 */
#include "engine/release_fetch.h"

#include <gtest/gtest.h>

#include "support/served_release.h"

namespace vorlen {
namespace {

using testing::Fault;
using testing::ServedRelease;

// The first entry of every network failure; the status lambda and the broken-transfer test both
// build on it.
const std::string kCannotRetrieve =
    "Cannot retrieve the release. Check your connection or try again later. Your installed game is unchanged.";
const std::string kLatestPath = "/releases/stable/linux-x86_64/latest.json";

TEST(ReleaseUrl, AcceptsOnlyAPlainHttpsBaseEndingInASlash) {
    struct Case {
        std::optional<std::string> base;
        std::string expected;  // the URL, or the error text
    };
    const std::string invalid = "Invalid release URL configuration.";
    // Scheme and host are lower-cased and the default port 443 is dropped. A base with no path
    // counts as "/", and the base path must end in a slash. Any query, fragment or user info, even
    // an empty one, makes the base invalid. Parse failures come back with the parser's own text.
    const Case cases[] = {
        {std::nullopt, "Game downloads have not been connected yet."},
        {"https://cdn.example.com/", "https://cdn.example.com/chunks/ab"},
        {"HTTPS://CDN.example.com:443/vorlen/", "https://cdn.example.com/vorlen/chunks/ab"},
        {"https://cdn.example.com", "https://cdn.example.com/chunks/ab"},  // the path is "/"
        {"http://cdn.example.com/", "Game downloads require HTTPS."},
        {"ftp://cdn.example.com/", "Game downloads require HTTPS."},
        {"https://cdn.example.com/vorlen", invalid},
        {"https://cdn.example.com/?", invalid},
        {"https://cdn.example.com/?a=b", invalid},
        {"https://cdn.example.com/#", invalid},
        {"https://user@cdn.example.com/", invalid},
        {"https://:secret@cdn.example.com/", invalid},
        {"cdn.example.com/", "relative URL without a base"},
        {"https://cdn.example.com:99999/", "invalid port number"},
        {"https:///", "empty host"},
    };
    for (const auto& c : cases) {
        auto url = resolve_release_url(c.base, "chunks/ab");
        // expected holds either the joined URL or the error text, so one comparison covers both
        // outcomes.
        EXPECT_EQ(url ? *url : url.error().text(), c.expected) << c.base.value_or("(none)");
    }
}

class FetchLatestRelease : public ::testing::Test {
protected:
    // One 3000-byte file is served; the state cases below accept this release at highestSequence 5
    // and refuse it at 6.
    ServedRelease release_{{{"data/pack.bin", std::string(3000, 'p')}}, 5};
    EngineContext context_ = release_.context();
    // substr(1) drops the leading slash of kLatestPath before it is appended to the server's base
    // URL; the result is the URL quoted in the HTTP error texts.
    std::string url_ = release_.server().base_url() + kLatestPath.substr(1);
};

TEST_F(FetchLatestRelease, ReturnsTheVerifiedReleaseWithoutCaching) {
    auto fetched = fetch_latest_release(context_);
    ASSERT_TRUE(fetched.ok()) << fetched.error().text();
    EXPECT_EQ(fetched->manifest, release_.built().manifest);
    EXPECT_EQ(fetched->envelope, release_.built().envelope);

    ASSERT_TRUE(fetch_latest_release(context_).ok());
    auto requests = release_.server().requests();
    ASSERT_EQ(requests.size(), 2u);  // nothing cached between calls
    for (const auto& r : requests) {
        // Every request asks for the same path and carries both the no-cache and the User-Agent
        // header.
        EXPECT_EQ(r.path, kLatestPath);
        EXPECT_EQ(r.header("Cache-Control"), "no-cache");
        EXPECT_EQ(r.header("User-Agent"), "VorlenLauncher/0.1");
    }
}

TEST_F(FetchLatestRelease, RetriesOnlyWhatAnotherAttemptCouldChange) {
    struct Case {
        std::vector<int> statuses;  // answered in turn, then the release itself
        std::size_t requests;
        std::string error;  // empty: success
    };
    // Builds the full expected text: the retrieval message, then the HTTP status line naming url_.
    auto status = [&](const std::string& s) {
        return kCannotRetrieve + ": HTTP status " + s + " for url (" + url_ + ")";
    };
    // 404, 401 and 403 stop after one request; 503, 408, 429 and 500 are retried up to three
    // requests in all. So {503} fails once and the release is then served (2 requests), {500, 429}
    // succeeds on the third, and {500, 404} stops at the 404 after 2. With {429, 500, 429}, the
    // last attempt's status is reported.
    const Case cases[] = {
        {{404}, 1, status("client error (404 Not Found)")},
        {{401}, 1, status("client error (401 Unauthorized)")},
        {{403}, 1, status("client error (403 Forbidden)")},
        {{503, 503, 503}, 3, status("server error (503 Service Unavailable)")},
        {{408, 408, 408}, 3, status("client error (408 Request Timeout)")},
        {{429, 500, 429}, 3, status("client error (429 Too Many Requests)")},
        {{503}, 2, ""},
        {{500, 429}, 3, ""},
        {{500, 404}, 2, status("client error (404 Not Found)")},
    };
    for (const auto& c : cases) {
        // Requests are cleared before each case and faults after it, so neither counts nor unused
        // faults carry into the next case.
        release_.server().clear_requests();
        for (int s : c.statuses) release_.server().add_fault({.path_prefix = "/releases/", .status = s});
        auto fetched = fetch_latest_release(context_);
        release_.server().clear_faults();
        EXPECT_EQ(release_.server().request_count(), c.requests) << ::testing::PrintToString(c.statuses);
        if (c.error.empty())
            EXPECT_TRUE(fetched.ok()) << fetched.error().text();
        else
            EXPECT_EQ(fetched ? "success" : fetched.error().text(), c.error);
    }
}

TEST_F(FetchLatestRelease, WaitsBetweenAttemptsAndRetriesBrokenTransfers) {
    // Each of the three faults cuts the body after 10 bytes, so every attempt fails while reading
    // and all three attempts are spent.
    for (int i = 0; i < 3; ++i) release_.server().add_fault({.close_after = 10});
    auto fetched = fetch_latest_release(context_);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().entries().at(0), kCannotRetrieve);
    EXPECT_EQ(fetched.error().entries().at(1), "error reading response body for url (" + url_ + ")");
    auto requests = release_.server().requests();
    ASSERT_EQ(requests.size(), 3u);
    // The waits grow: at least 150 ms before the second attempt and at least 300 ms before the
    // third.
    EXPECT_GE(requests[1].time - requests[0].time, std::chrono::milliseconds(150));
    EXPECT_GE(requests[2].time - requests[1].time, std::chrono::milliseconds(300));
}

TEST_F(FetchLatestRelease, RefusesBadBodiesWithoutAskingAgain) {
    // Spaces exactly kMaxReleaseResponseBytes long; one more byte puts the body over the size
    // limit, and at the limit the parser reports EOF at the end of the whitespace.
    const std::string limit(kMaxReleaseResponseBytes, ' ');
    struct Case {
        Fault fault;
        std::string error;
    };
    const Case cases[] = {
        {{.body = limit + " "}, "Release response is too large."},
        // Exactly at the limit passes the size test and fails as JSON.
        {{.body = limit}, "Invalid release response.: EOF while parsing a value at line 1 column 33554432"},
        {{.body = "<html>"}, "Invalid release response.: expected value at line 1 column 1"},
        {{.body = R"({"payload":"e30="})"}, "Invalid release response.: missing field `signature` at line 1 column 18"},
        // A redirect is not followed; its body is read like any answer.
        {{.status = 302, .location = "https://elsewhere.example/", .body = "moved"},
         "Invalid release response.: expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        release_.server().clear_requests();
        release_.server().add_fault(c.fault);
        auto fetched = fetch_latest_release(context_);
        // Every bad body is final: each case makes one request and is never retried.
        EXPECT_EQ(release_.server().request_count(), 1u);
        EXPECT_EQ(fetched ? "success" : fetched.error().text(), c.error);
    }
}

TEST_F(FetchLatestRelease, RefusesAReleaseOlderThanTheHighestSeen) {
    struct Case {
        const char* state;  // nullptr: no state.json
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, true},
        {R"({"current":null,"highestSequence":4})", true},
        {R"({"current":null,"highestSequence":5})", true},
        {R"({"current":null,"highestSequence":6})", false},
    };
    for (const auto& c : cases) {
        // state.json is removed before each case so a file written by an earlier case cannot
        // decide this one.
        std::filesystem::remove(release_.root() / "state.json");
        if (c.state) testing::write_file(release_.root() / "state.json", c.state);
        auto fetched = fetch_latest_release(context_);
        if (c.accepted)
            EXPECT_TRUE(fetched.ok()) << fetched.error().text();
        else
            EXPECT_EQ(fetched ? "success" : fetched.error().text(),
                      "The server offered an older release. Update refused; your installed game is unchanged.");
    }
}

TEST_F(FetchLatestRelease, ARightlySignedReleaseForAnotherChannelFailsIdentity) {
    // A release built with its identity channel set to "beta" is published beside the stable one.
    release_.publish({}, 6, [](release_builder::BuildOptions& o) { o.identity.channel = "beta"; });
    // The beta release lands under releases/beta/; serve it where stable is asked for.
    release_.server().add_fault(
        {.body = testing::read_file(release_.served() / "releases/beta/linux-x86_64/latest.json")});
    // The body is correctly signed, so the refusal comes from the identity check and not from
    // signature verification.
    auto fetched = fetch_latest_release(context_);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().text(), "This release does not match this launcher, platform or channel.");
}

TEST(FetchLatestReleaseConfig, FailsBeforeAnyRequestWithoutAUsableBase) {
    ServedRelease release;
    auto config = release.config();
    // Without release_base_url there is nothing to resolve, so the fetch must fail before
    // contacting the server; the zero request count checks that.
    config.release_base_url.reset();
    auto context = create_engine(release.root(), config, testing::kTestPlatform);
    ASSERT_TRUE(context.ok());
    auto fetched = fetch_latest_release(*context);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().text(), "Game downloads have not been connected yet.");
    EXPECT_EQ(release.server().request_count(), 0u);
}

}  // namespace
}  // namespace vorlen
