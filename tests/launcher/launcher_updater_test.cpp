/*
 * Tests LauncherUpdater against a local HTTPS server. create refuses endpoints that are not https
 * URLs, and check fetches the feed and offers a version only when it is newer than
 * current_version. download streams the build while reporting each piece, and verify checks the
 * signature against the settings' public key. read_update_manifest is tested directly on both
 * manifest forms, the flat one with url and signature at the top and the per-platform one keyed by
 * target, down to its exact error texts. Faults added to the server change its answers, so the
 * tests can cover status codes, redirects, oversized bodies and slow streams.
 */
#include "launcher/launcher_updater.h"

#include <gtest/gtest.h>

#include "support/https_test_server.h"
#include "support/minisign_key.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

using testing::Fault;
using testing::HttpsTestServer;
using testing::MinisignKey;

class LauncherUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<HttpsTestServer>(dir_.path());
        testing::write_file(dir_ / "launcher.bin", installer_);
    }

    // Version 0.1.8 is the baseline every offered version is compared with; the server's CA file
    // is passed so its certificate is accepted.
    UpdaterSettings settings() const {
        return UpdaterSettings{.endpoint = server_->base_url() + "latest.json",
                               .public_key = key_.public_key_base64(),
                               .time_limit = std::chrono::seconds(120),
                               .target = "linux-x86_64",
                               .current_version = *context::SemanticVersion::parse("0.1.8"),
                               .extra_ca_file = server_->ca_file()};
    }

    // Builds a new updater from settings() on each call, so no check or download shares an updater
    // with another.
    LauncherUpdater updater() const {
        auto made = LauncherUpdater::create(settings());
        EXPECT_TRUE(made.ok()) << made.error().text();
        return std::move(made).value();
    }

    void serve_feed(const std::string& document) const { testing::write_file(dir_ / "latest.json", document); }

    // Builds the flat manifest form; its signature always covers installer_, so serving any other
    // bytes gives a signature mismatch.
    std::string feed_for(const std::string& version) const {
        return R"({"version":")" + version + R"(","notes":"fixes","pub_date":"2026-12-01T00:00:00Z","url":")" +
               server_->base_url() + R"(launcher.bin","signature":")" + key_.sign(installer_) + R"("})";
    }

    // Reduces a check to one string: the error text, the offered version, or "(none)".
    std::string check_text() const {
        auto offer = updater().check();
        if (!offer.ok()) return offer.error().text();
        return offer->has_value() ? (*offer)->version : "(none)";
    }

    testing::TempDir dir_;
    MinisignKey key_;
    // The build is the four ELF magic bytes followed by 300 000 filler bytes.
    std::string installer_ = std::string(
                                 "\x7F"
                                 "ELF",
                                 4) +
                             std::string(300'000, 'L');
    std::unique_ptr<HttpsTestServer> server_;
};

TEST_F(LauncherUpdaterTest, OffersOnlyANewerVersionFromEitherManifestForm) {
    const std::string url = server_->base_url() + "launcher.bin";
    struct Case {
        const char* name;
        std::string feed;
        std::string answer;
    };
    // A leading "vv" is dropped down to 0.2.0, and a pre-release of 0.1.8 ranks below 0.1.8, so it
    // is not offered. In the per-platform form only the linux-x86_64 entry counts, and a feed
    // without that entry is an error, not "(none)".
    const Case cases[] = {
        {"newer", feed_for("0.1.9"), "0.1.9"},
        {"v prefix dropped", feed_for("vv0.2.0"), "0.2.0"},
        {"same", feed_for("0.1.8"), "(none)"},
        {"older", feed_for("0.1.7"), "(none)"},
        {"pre-release of ours", feed_for("0.1.8-rc.1"), "(none)"},
        {"per platform",
         R"({"version":"0.1.9","platforms":{"windows-x86_64":{"url":"x","signature":"y"},"linux-x86_64":{"url":")" +
             url + R"(","signature":"s"}}})",
         "0.1.9"},
        {"platform missing", R"({"version":"0.1.9","platforms":{"windows-x86_64":{"url":"x","signature":"y"}}})",
         "the platform `linux-x86_64` was not found on the response `platforms` object"},
        {"bad version", R"({"version":"1.0","url":"x","signature":"y"})", "(bad)"},
        {"not JSON", "<html>", "(bad)"},
    };
    for (const auto& c : cases) {
        serve_feed(c.feed);
        std::string answer = check_text();
        // For malformed feeds only the kind of answer is checked: it must be neither "(none)" nor
        // a version starting with "0.".
        if (c.answer == "(bad)")
            EXPECT_FALSE(answer == "(none)" || answer.starts_with("0.")) << c.name;
        else
            EXPECT_EQ(answer, c.answer) << c.name;
    }
    auto seen = server_->requests();
    // The feed request asks for JSON.
    EXPECT_EQ(seen.back().header("Accept"), "application/json");
}

TEST_F(LauncherUpdaterTest, FeedAnswersThatAreNoOffer) {
    serve_feed(feed_for("0.1.9"));
    server_->add_fault(Fault{.status = 204, .body = ""});
    EXPECT_EQ(check_text(), "(none)");
    server_->add_fault(Fault{.status = 500});
    EXPECT_EQ(check_text(), "Could not fetch a valid release JSON from the remote");

    // One byte over kMaxUpdateFeedBytes is refused both when Content-Length declares the size and
    // when the body has to be counted as it arrives.
    const std::string huge = std::string(kMaxUpdateFeedBytes + 1, ' ');
    server_->add_fault(Fault{.body = huge});
    EXPECT_EQ(check_text(), "the update feed is larger than 1048576 bytes");
    server_->add_fault(Fault{.body = huge, .omit_content_length = true});
    EXPECT_EQ(check_text(), "the update feed is larger than 1048576 bytes");

    // A redirect is followed over https and refused towards plain http.
    server_->add_fault(Fault{.status = 302, .location = "/latest.json"});
    // The redirect points back to the same feed, so 0.1.9 is still offered.
    EXPECT_EQ(check_text(), "0.1.9");
    server_->add_fault(Fault{.status = 302, .location = "http://127.0.0.1:1/latest.json"});
    EXPECT_EQ(check_text(), kInsecureEndpoint);
}

TEST(UpdateFeed, IsReadByTheStrictReaderInBothForms) {
    const std::string target = "linux-x86_64";
    // The flat form drops the leading v, keeps notes, and leaves pub_date empty when it is absent.
    auto top = read_update_manifest(R"({"version":"v1.2.3","notes":"n","url":"https://u/a","signature":"s"})", target);
    ASSERT_TRUE(top.ok()) << top.error().text();
    EXPECT_EQ(top->version, "1.2.3");
    EXPECT_EQ(top->notes, "n");
    EXPECT_EQ(top->pub_date, std::nullopt);
    EXPECT_EQ(top->download_url, "https://u/a");
    // An unknown key such as "extra" is ignored and a null pub_date is accepted; the linux-x86_64
    // entry is picked over the windows one.
    auto per_target = read_update_manifest(
        R"({"version":"2.0.0","pub_date":null,"platforms":{"linux-x86_64":{"url":"https://u/b","signature":"t"},)"
        R"("windows-x86_64":{"url":"https://u/c","signature":"w"}},"extra":[1]})",
        target);
    ASSERT_TRUE(per_target.ok()) << per_target.error().text();
    EXPECT_EQ(per_target->download_url, "https://u/b");
    EXPECT_EQ(per_target->signature, "t");

    // Parse errors carry a line and column; a missing top-level url has no position, and a missing
    // platform has its own text.
    const std::pair<std::string, std::string> refused[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"<html>", "expected value at line 1 column 1"},
        {R"({"version":"1.0.0","url":"https://u/a","signature":"s"} x)", "trailing characters at line 1 column 57"},
        {R"({"version":1})", "invalid type: integer `1`, expected a string at line 1 column 12"},
        {R"({"version":"1.0.0","version":"1.0.1"})", "duplicate field `version` at line 1 column 28"},
        {R"({"notes":"n"})", "missing field `version` at line 1 column 13"},
        {R"({"version":"1.0.0","signature":"s"})", "missing field `url`"},
        {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://u/c","signature":"w"}}})",
         "the platform `linux-x86_64` was not found on the response `platforms` object"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://u/c"}}})",
         "missing field `signature` at line 1 column 68"},
    };
    for (const auto& [document, text] : refused) {
        auto offer = read_update_manifest(document, target);
        ASSERT_FALSE(offer.ok()) << document;
        EXPECT_EQ(offer.error().text(), text) << document;
    }
}

TEST_F(LauncherUpdaterTest, RefusesEndpointsThatAreNoHttpsUrl) {
    auto s = settings();
    s.endpoint = "http://127.0.0.1/latest.json";
    auto made = LauncherUpdater::create(s);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().text(), kInsecureEndpoint);
    // Text that does not parse as a URL gets its own message, distinct from the insecure-scheme
    // one.
    s.endpoint = "not a url";
    made = LauncherUpdater::create(s);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().text(), "Invalid launcher update endpoint.");
}

TEST_F(LauncherUpdaterTest, DownloadsReportingEveryPieceAndVerifies) {
    serve_feed(feed_for("0.1.9"));
    auto offer = updater().check();
    ASSERT_TRUE(offer.ok() && offer->has_value());

    // Runs once with a declared Content-Length and once without. When the size is declared, every
    // progress call carries it as the total; when it is not, no call carries a total. Either way
    // the pieces add up to the body size.
    for (bool declared : {true, false}) {
        if (!declared) server_->add_fault(Fault{.body = installer_, .omit_content_length = true});
        std::uint64_t received = 0;
        std::vector<std::optional<std::uint64_t>> totals;
        auto bytes = updater().download(**offer, [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
            received += piece;
            totals.push_back(total);
        });
        ASSERT_TRUE(bytes.ok()) << bytes.error().text();
        EXPECT_EQ(*bytes, installer_);
        EXPECT_EQ(received, installer_.size());
        ASSERT_FALSE(totals.empty());
        for (const auto& total : totals)
            EXPECT_EQ(total, declared ? std::optional<std::uint64_t>(installer_.size()) : std::nullopt);
        EXPECT_TRUE(updater().verify(*bytes, **offer).ok());
    }
    // The download request asks for octet-stream.
    EXPECT_EQ(server_->requests().back().header("Accept"), "application/octet-stream");

    std::string flipped = installer_;
    // Changing one byte of the body is enough for verify to fail.
    flipped[1000] ^= 0x20;
    EXPECT_EQ(updater().verify(flipped, **offer).error().text(), "The signature verification failed");
}

TEST_F(LauncherUpdaterTest, DownloadRefusals) {
    // The offer is built by hand and has no signature, so download is tested without a check
    // before it.
    LauncherUpdateOffer offer{.version = "0.1.9", .download_url = server_->base_url() + "launcher.bin"};
    auto failure = [&] {
        auto bytes = updater().download(offer, {});
        return bytes.ok() ? std::string("(downloaded)") : bytes.error().text();
    };
    server_->add_fault(Fault{.status = 404});
    EXPECT_EQ(failure(), "Download request failed with status: 404 Not Found");
    // A redirect to http is refused, while one to an https path on the same server is followed.
    server_->add_fault(Fault{.status = 301, .location = "http://127.0.0.1:1/launcher.bin"});
    EXPECT_EQ(failure(), kHttpsDownloadRequired);
    server_->add_fault(Fault{.status = 307, .location = "/launcher.bin"});
    EXPECT_EQ(failure(), "(downloaded)");

    // An http download URL is refused before any request: the server's count stays the same.
    const std::size_t before = server_->request_count();
    offer.download_url = "http://127.0.0.1:" + std::to_string(server_->port()) + "/launcher.bin";
    EXPECT_EQ(failure(), kHttpsDownloadRequired);
    EXPECT_EQ(server_->request_count(), before);
}

TEST_F(LauncherUpdaterTest, TheTimeLimitCoversTheWholeDownload) {
    auto s = settings();
    // At 1000 bytes per second the 300 004-byte build would take about 300 s, so only the 2 s
    // limit on the whole download can end it.
    s.time_limit = std::chrono::seconds(2);
    auto made = LauncherUpdater::create(s);
    ASSERT_TRUE(made.ok());
    // Steady bytes never trip a waiting limit, only the limit on the whole.
    server_->add_fault(Fault{.bytes_per_second = 1000});
    LauncherUpdateOffer offer{.version = "0.1.9", .download_url = server_->base_url() + "launcher.bin"};
    auto bytes = made->download(offer, {});
    ASSERT_FALSE(bytes.ok());
    EXPECT_TRUE(bytes.error().text().ends_with("operation timed out")) << bytes.error().text();
}

}  // namespace
}  // namespace vorlen
