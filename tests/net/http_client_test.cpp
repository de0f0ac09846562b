/*
 * Checks an HTTPS client against a local test server that serves files from a temporary folder and
 * can be told to misbehave. Each fixture test builds a client that trusts the server's certificate
 * authority file. It then issues a fetch or a streamed transfer and compares the status, body or
 * error text with what the server recorded: requests, their headers, and request and connection
 * counts. Faults are queued on the server before the request they should shape. The tests cover
 * header passing, redirects left unfollowed, status-error wording, the waiting limit against slow
 * progress, caller interrupts, a shared stop flag, sink errors, short bodies, certificate trust,
 * authority-file checks, connection reuse and use from many threads.
 */
#include "net/http_client.h"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/https_test_server.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

using testing::Fault;
using testing::HttpsTestServer;

class HttpClientTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's path afterwards.
    // The body is written before the server starts, so file.bin already exists when the first
    // request arrives.
    void SetUp() override {
        char pattern[] = "/tmp/vorlen-http-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::ofstream(root_ / "file.bin", std::ios::binary) << body_;
        server_ = std::make_unique<HttpsTestServer>(root_);
    }
    // The server is destroyed first, so it stops serving before its folder is deleted under it.
    void TearDown() override {
        server_.reset();
        std::filesystem::remove_all(root_);
    }

    // wait becomes the client's waiting limit, 45 s by default. Only the timeout tests shorten it,
    // to 2 s. The result is checked with EXPECT because gtest's ASSERT macros can only be used in
    // functions returning void.
    std::shared_ptr<HttpClient> client(std::chrono::milliseconds wait = std::chrono::milliseconds(45'000)) {
        HttpClientSettings settings;
        settings.extra_ca_file = server_->ca_file();
        settings.wait_timeout = wait;
        // Test machines can be heavily loaded; the connect limit is not what
        // these tests are about.
        settings.connect_timeout = std::chrono::seconds(120);
        auto made = HttpClient::create(settings);
        EXPECT_TRUE(made.ok()) << made.error().text();
        return *made;
    }

    // Joins the server's base URL with a path, file.bin by default; url("elsewhere") and
    // url("absent") name files that were never written.
    std::string url(const std::string& path = "file.bin") const { return server_->base_url() + path; }

    std::filesystem::path root_;
    // 100,000 'a' bytes plus "end", 100,003 in all. The odd tail makes a body cut short anywhere
    // compare unequal.
    std::string body_ = std::string(100'000, 'a') + "end";
    std::unique_ptr<HttpsTestServer> server_;
};

TEST_F(HttpClientTest, FetchesBodySendsHeadersAndIdentifiesItself) {
    auto http = client();
    HttpRequest request{.url = url(), .headers = {{"Cache-Control", "no-cache"}}};
    // The limit of 1 << 20 = 1,048,576 bytes is far above the 100,003-byte body, so the whole file
    // comes back.
    auto response = http->fetch(request, 1 << 20);
    ASSERT_TRUE(response.ok()) << response.error().text();
    EXPECT_EQ(response->head.status, 200);
    EXPECT_EQ(response->body, body_);
    EXPECT_EQ(response->head.header("content-length"), std::to_string(body_.size()));

    // Exactly one request reached the server, carrying the caller's Cache-Control and the client's
    // own User-Agent.
    auto seen = server_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/file.bin");
    EXPECT_EQ(seen[0].header("User-Agent"), "VorlenLauncher/0.1");
    EXPECT_EQ(seen[0].header("Cache-Control"), "no-cache");
}

TEST_F(HttpClientTest, HandsBackRedirectsAndErrorStatusesWithoutFollowing) {
    auto http = client();
    // The queued fault answers the next request with a 302 and a Location; fetch returns that
    // response as it is.
    server_->add_fault({.status = 302, .location = url("elsewhere")});
    auto redirected = http->fetch({.url = url()}, 1024);
    ASSERT_TRUE(redirected.ok()) << redirected.error().text();
    EXPECT_EQ(redirected->head.status, 302);
    EXPECT_EQ(redirected->head.header("Location"), url("elsewhere"));

    // A 404 is still a successful fetch, since a status is not a transport error. The count of 2
    // shows that no request followed the earlier Location.
    auto missing = http->fetch({.url = url("absent")}, 1024);
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->head.status, 404);
    EXPECT_EQ(server_->request_count(), 2u);
}

// The expected text names the class (client for 4xx, server for 5xx), the code, the reason phrase
// where one is known, and the URL. 499 has no phrase, so only the number appears.
TEST(HttpStatusError, NamesTheStatusAndUrl) {
    struct Case {
        long status;
        const char* text;
    };
    const Case cases[] = {
        {404, "HTTP status client error (404 Not Found) for url (https://h/x)"},
        {429, "HTTP status client error (429 Too Many Requests) for url (https://h/x)"},
        {499, "HTTP status client error (499) for url (https://h/x)"},
        {500, "HTTP status server error (500 Internal Server Error) for url (https://h/x)"},
        {503, "HTTP status server error (503 Service Unavailable) for url (https://h/x)"},
    };
    for (const auto& c : cases) {
        auto error = http_status_error(c.status, "https://h/x");
        ASSERT_TRUE(error.has_value()) << c.status;
        EXPECT_EQ(error->text(), c.text);
    }
    // None of 200, 206, 302, 399 or 600 yields an error; among the cases shown, only codes in the
    // 400s and 500s do.
    for (long fine : {200L, 206L, 302L, 399L, 600L}) EXPECT_FALSE(http_status_error(fine, "u").has_value()) << fine;
}

TEST_F(HttpClientTest, SilenceBeyondTheWaitingLimitTimesOut) {
    // The waiting limit is 2000 ms, small next to the 20 s stalls below.
    auto http = client(std::chrono::milliseconds(2000));
    // The server stays silent for 20 s before the response head, ten times the limit, so the
    // failure is reported while sending the request.
    server_->add_fault({.stall_before_head = std::chrono::milliseconds(20'000)});
    auto before_head = http->fetch({.url = url()}, 1 << 20);
    ASSERT_FALSE(before_head.ok());
    EXPECT_EQ(before_head.error().text(), "error sending request for url (" + url() + "): operation timed out");

    // 1000 body bytes arrive and then 20 s of silence follow, so this time the failure is reported
    // while reading the body.
    server_->add_fault({.stall_after = 1000, .stall_for = std::chrono::milliseconds(20'000)});
    auto mid_body = http->fetch({.url = url()}, 1 << 20);
    ASSERT_FALSE(mid_body.ok());
    EXPECT_EQ(mid_body.error().text(), "error reading response body for url (" + url() + "): operation timed out");
}

TEST_F(HttpClientTest, SlowButSteadyTransferOutlastsTheWaitingLimit) {
    auto http = client(std::chrono::milliseconds(2000));
    // 8000 bytes at 2000 bytes per second take about 4 s, twice the 2 s limit. The fetch still
    // succeeds because data keeps arriving.
    server_->add_fault({.body = std::string(8000, 'z'), .bytes_per_second = 2000});
    auto response = http->fetch({.url = url()}, 1 << 20);
    ASSERT_TRUE(response.ok()) << response.error().text();
    EXPECT_EQ(response->body.size(), 8000u);
}

TEST_F(HttpClientTest, InterruptEndsAStalledTransferWithTheCallersError) {
    auto http = client();
    // The server sends 10 body bytes and then stalls for 20 s.
    server_->add_fault({.stall_after = 10, .stall_for = std::chrono::milliseconds(20'000)});
    std::atomic<bool> paused{false};
    std::atomic<std::size_t> received{0};
    // Polls every 50 ms, at most 200 times (10 s), until the first bytes arrive. It then waits 200
    // ms more so the transfer is sitting in the stall before paused is raised.
    std::thread pauser([&] {
        // Pause once the transfer is stuck in the stall.
        for (int i = 0; i < 200 && received == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        paused = true;
    });
    // The client polls interrupt during the transfer, and the Error it returns is handed back to
    // the caller unchanged.
    HttpRequest request{.url = url(), .interrupt = [&]() -> std::optional<Error> {
                            if (paused) return Error("Download paused.");
                            return std::nullopt;
                        }};
    // No head callback is given; the body sink counts bytes and returns true to keep the transfer
    // going.
    auto head = http->stream(request, {}, [&](std::span<const char> piece) -> Expected<bool> {
        received += piece.size();
        return true;
    });
    pauser.join();
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error().text(), "Download paused.");
    // Only the 10 bytes sent before the stall reached the sink.
    EXPECT_EQ(received, 10u);
}

// The launcher's way of ending every request when it closes: neither a
// stalled request nor a new one holds it open.
TEST_F(HttpClientTest, RaisingTheStopFlagEndsTheStalledRequestAndRefusesNewOnes) {
    // The flag is shared through a shared_ptr, so this thread can raise it while the client is
    // blocked inside fetch.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    HttpClientSettings settings;
    settings.extra_ca_file = server_->ca_file();
    settings.connect_timeout = std::chrono::seconds(120);
    settings.stop = stop;
    auto http = HttpClient::create(settings);
    ASSERT_TRUE(http.ok()) << http.error().text();
    // Long enough that a request the flag does not end succeeds instead.
    server_->add_fault({.stall_before_head = std::chrono::milliseconds(60'000)});
    // Polls up to 1200 times at 50 ms (60 s) until the server has seen the request, then raises
    // the flag while the request sits in the 60 s stall.
    std::thread closer([&] {
        // Raised once the request waits in the stall.
        for (int i = 0; i < 1200 && server_->request_count() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop->store(true);
    });
    auto stalled = (*http)->fetch({.url = url()}, 1 << 20);
    closer.join();
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.error().text(), "error sending request for url (" + url() + "): request cancelled");

    // With the flag already raised, a new fetch fails with the same text, and the request count of
    // 1 shows it never reached the server.
    auto next = (*http)->fetch({.url = url()}, 1 << 20);
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().text(), "error sending request for url (" + url() + "): request cancelled");
    EXPECT_EQ(server_->request_count(), 1u) << "a request after the stop is never sent";
}

TEST_F(HttpClientTest, SinkErrorsAndEarlyStopsEndTheTransfer) {
    auto http = client();
    // A limit of 1000 cuts the body to its first 1000 bytes without failing.
    auto bounded = http->fetch({.url = url()}, 1000);
    ASSERT_TRUE(bounded.ok());
    EXPECT_EQ(bounded->body, body_.substr(0, 1000));

    // A head callback that returns an error aborts the transfer, and its error is returned as is.
    auto refused = http->stream(
        {.url = url()},
        [](const HttpResponseHead&) -> Expected<void> { return Error("Server returned an invalid download range."); },
        {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "Server returned an invalid download range.");

    // Likewise, an error from the body sink ends the transfer and becomes the result.
    auto body_error = http->stream({.url = url()}, {}, [](std::span<const char>) -> Expected<bool> {
        return Error("Server sent an oversized chunk.");
    });
    ASSERT_FALSE(body_error.ok());
    EXPECT_EQ(body_error.error().text(), "Server sent an oversized chunk.");

    // The client is still usable after aborted transfers.
    auto again = http->fetch({.url = url()}, 1 << 20);
    ASSERT_TRUE(again.ok()) << again.error().text();
    EXPECT_EQ(again->body, body_);
}

TEST_F(HttpClientTest, ShortBodyIsAReadError) {
    auto http = client();
    // The server closes the connection after 500 bytes. The error has two entries, and the first
    // names the URL.
    server_->add_fault({.close_after = 500});
    auto response = http->fetch({.url = url()}, 1 << 20);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().entries().front(), "error reading response body for url (" + url() + ")");
    EXPECT_EQ(response.error().entries().size(), 2u);
}

TEST_F(HttpClientTest, UntrustedCertificateIsRefused) {
    // Default settings lack the test authority, so the TLS handshake fails. No request is counted
    // by the server.
    auto http = HttpClient::create({});
    ASSERT_TRUE(http.ok());
    auto response = (*http)->fetch({.url = url()}, 1024);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message(), "error sending request for url (" + url() + ")");
    EXPECT_EQ(server_->request_count(), 0u);
}

TEST_F(HttpClientTest, UnreadableAuthorityFileFailsConstruction) {
    HttpClientSettings settings;
    // Both a file that exists but holds no certificate and a missing file make construction fail.
    settings.extra_ca_file = root_ / "file.bin";  // exists, holds no certificate
    auto made = HttpClient::create(settings);
    ASSERT_FALSE(made.ok());
    settings.extra_ca_file = root_ / "absent.pem";
    EXPECT_FALSE(HttpClient::create(settings).ok());
}

// A pipe would wait for a writer and a device would be read without end;
// each is refused before a byte is read, and an oversized file after at
// most a little more than the limit.
TEST_F(HttpClientTest, AuthorityFileThatIsNoOrdinaryFileOrTooLargeIsRefusedAtOnce) {
    // Each special entry is planted as the authority file and creation must return promptly. For a
    // named pipe its path is passed to returns_promptly; for anything else the path is empty.
    for (const auto& special : testing::special_cases()) {
        SCOPED_TRACE(special.name);
        const auto path = root_ / ("authority-" + special.name);
        testing::plant_special(path, special.entry);
        HttpClientSettings settings;
        settings.extra_ca_file = path;
        // made starts as an error, so a creation that never ran cannot look like a success.
        Expected<std::shared_ptr<HttpClient>> made = Error("not run");
        const auto pipe = special.entry == testing::SpecialEntry::named_pipe ? path : std::filesystem::path();
        EXPECT_TRUE(testing::returns_promptly([&] { made = HttpClient::create(settings); }, pipe));
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().message(), "cannot read the certificate authority file " + path.string());
        EXPECT_NE(made.error().text().find("not a regular file"), std::string::npos) << made.error().text();
    }

    HttpClientSettings settings;
    settings.extra_ca_file = root_ / "huge.pem";
    // A valid certificate followed by 1 MiB of newlines exceeds the size bound and is refused as
    // too large rather than parsed.
    testing::write_file(*settings.extra_ca_file, testing::read_file(server_->ca_file()) + std::string(1 << 20, '\n'));
    auto made = HttpClient::create(settings);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().text(),
              "the certificate authority file " + settings.extra_ca_file->string() + " is too large");
}

// Five fetches in a row share one server connection.
TEST_F(HttpClientTest, ReusesConnectionsAcrossRequests) {
    auto http = client();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(http->fetch({.url = url()}, 1 << 20).ok());
    EXPECT_EQ(server_->connection_count(), 1u);

    // A transfer cut short leaves its connection unusable; the next opens one.
    server_->add_fault({.close_after = 10});
    EXPECT_FALSE(http->fetch({.url = url()}, 1 << 20).ok());
    ASSERT_TRUE(http->fetch({.url = url()}, 1 << 20).ok());
    EXPECT_EQ(server_->connection_count(), 2u);
}

// 8 threads each make 5 fetches, so all 40 must return the full body.
TEST_F(HttpClientTest, ServesManyThreadsAtOnce) {
    auto http = client();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto r = http->fetch({.url = url()}, 1 << 20);
                if (r.ok() && r->body == body_) ++good;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 40);
    // Eight threads never hold more than eight handles, each keeping its connection.
    EXPECT_LE(server_->connection_count(), 8u);
}

}  // namespace
}  // namespace vorlen
