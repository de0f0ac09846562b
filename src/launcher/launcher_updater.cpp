/*
 * Asks the update feed for a newer launcher, downloads the offered executable and checks its
 * signature. Both requests go through get_over_https, which follows redirects itself so that any
 * hop leaving https is refused, and which runs one deadline over all hops. Each call builds a new
 * HttpClient from the settings. check caps the feed at kMaxUpdateFeedBytes, reads it with
 * read_update_manifest for the build's target and offers it only when its version is above the
 * current one. download caps the body at kMaxLauncherDownloadBytes and reports each piece. verify
 * passes the bytes, the offer's signature and the public key to verify_update_signature.
 */
#include "launcher/launcher_updater.h"

#include <charconv>
#include <memory>

#include <map>
#include <optional>
#include <string>

#include "common/json_reader.h"
#include "common/url.h"
#include "launcher/update_signature.h"
#include "net/http_client.h"

namespace vorlen {
namespace {

// Hops count from 0, so ten redirects are followed; if the eleventh response is still a redirect,
// the GET fails, which makes at most eleven requests.
constexpr int kMaxRedirects = 10;

// Only the whole string as unsigned digits counts: "", "12a", " 5" and "+5" give nothing, and so
// does a value beyond uint64, since from_chars then reports out of range.
std::optional<std::uint64_t> plain_decimal(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return n;
}

// The same limit bounds both connecting and waiting; the stop flag lets a closing launcher end the
// request.
Expected<std::shared_ptr<HttpClient>> make_client(const UpdaterSettings& settings) {
    HttpClientSettings client;
    client.connect_timeout = settings.time_limit;
    client.wait_timeout = settings.time_limit;
    client.max_idle_connections_per_host = 2;
    client.extra_ca_file = settings.extra_ca_file;
    client.stop = settings.stop;
    return HttpClient::create(client);
}

// The last hop's head and its URL, so that callers know where the answer actually came from.
struct FinalAnswer {
    HttpResponseHead head;
    std::string url;
};

// A GET that follows redirects itself so that every hop is checked to stay
// on https (`insecure` names the refusal). `on_head` and `on_body` see only
// the final answer. The time limit runs over all hops together.
Expected<FinalAnswer> get_over_https(HttpClient& client, std::string url, std::string_view accept,
                                     std::chrono::milliseconds time_limit, std::string_view insecure,
                                     const HttpHeadSink& on_head, const HttpBodySink& on_body) {
    // Fixed once before the loop, so every later hop gets only the time that is left.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    for (int hop = 0;; ++hop) {
        std::optional<std::string> location;
        HttpRequest request{.url = url, .headers = {{"Accept", std::string(accept)}}};
        // The client polls this; once the deadline passes, the request ends with a timeout error
        // naming the current hop's URL.
        request.interrupt = [&]() -> std::optional<Error> {
            if (std::chrono::steady_clock::now() < deadline) return std::nullopt;
            return Error("operation timed out").with_context("error sending request for url (" + url + ")");
        };
        auto head = client.stream(
            request,
            [&](const HttpResponseHead& h) -> Expected<void> {
                // Only a 3xx other than 304 that carries a Location is followed; a 3xx without one
                // reaches `on_head` as the final answer, where check and download refuse it as
                // non-2xx.
                if (h.status >= 300 && h.status <= 399 && h.status != 304 && h.header("Location")) {
                    location = h.header("Location");
                    return success();
                }
                return on_head ? on_head(h) : success();
            },
            [&](std::span<const char> piece) -> Expected<bool> {
                // Returning false stops reading the redirect's body; the loop then moves on to the
                // next hop.
                if (location) return false;  // a redirect's own body is not wanted
                return on_body(piece);
            });
        if (!head.ok()) return std::move(head).error();
        if (!location) return FinalAnswer{std::move(*head), url};
        if (hop == kMaxRedirects) return Error("too many redirects for url (" + url + ")");
        VORLEN_TRY_ASSIGN(current, parse_url(url));
        // A relative Location is resolved against the URL that sent it.
        auto next = parse_url(*location, &current);
        if (!next.ok()) return std::move(next).error().with_context("invalid redirect from url (" + url + ")");
        // The caller's `insecure` text is used, so the feed and the download each fail with their
        // own message.
        if (next->scheme != "https") return Error(std::string(insecure));
        url = next->href();
    }
}

// The installer of one target.
struct FeedInstaller {
    std::string url;
    std::string signature;
};

// The feed as served: the installer at the top level, or one per target.
struct UpdateFeed {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::string> url;
    std::optional<std::string> signature;
    std::optional<std::map<std::string, FeedInstaller>> platforms;
};

// Built once and reused; keys the record does not name are skipped.
json::Record<FeedInstaller> feed_installer_record() {
    static const auto record = json::Record<FeedInstaller>("FeedInstaller", json::UnknownKeys::skip)
                                   .field("url", &FeedInstaller::url)
                                   .field("signature", &FeedInstaller::signature);
    return record;
}

json::Record<UpdateFeed> update_feed_record() {
    // The same skipping applies here; `platforms` is an optional map keyed by target, each entry
    // read as a FeedInstaller.
    static const auto record = json::Record<UpdateFeed>("UpdateFeed", json::UnknownKeys::skip)
                                   .field("version", &UpdateFeed::version)
                                   .field("notes", &UpdateFeed::notes)
                                   .field("pub_date", &UpdateFeed::pub_date)
                                   .field("url", &UpdateFeed::url)
                                   .field("signature", &UpdateFeed::signature)
                                   .field("platforms", &UpdateFeed::platforms,
                                          json::optional(json::map_by(json::String{}, feed_installer_record())));
    return record;
}

// Used only when the feed has no `platforms`; both `url` and `signature` are then required.
Expected<FeedInstaller> top_level_installer(const UpdateFeed& feed) {
    if (!feed.url) return Error("missing field `url`");
    if (!feed.signature) return Error("missing field `signature`");
    return FeedInstaller{*feed.url, *feed.signature};
}

}  // namespace

Expected<LauncherUpdateOffer> read_update_manifest(std::string_view document, std::string_view target) {
    // Read by the same strict rules as every other document the launcher
    // takes in, so its failures read like theirs.
    VORLEN_TRY_ASSIGN(feed, json::read(document, update_feed_record()));
    // Every leading "v" is stripped, so "vv1.2.0" parses as 1.2.0; the offer keeps the parser's
    // canonical text.
    std::string_view version = feed.version;
    while (version.starts_with('v')) version.remove_prefix(1);
    VORLEN_TRY_ASSIGN(parsed, context::SemanticVersion::parse(version));

    LauncherUpdateOffer offer;
    offer.version = parsed.text();
    offer.notes = std::move(feed.notes);
    offer.pub_date = std::move(feed.pub_date);
    FeedInstaller installer;
    // When `platforms` is present, the build's target must be listed in it, and any top-level url
    // and signature are ignored.
    if (feed.platforms) {
        auto entry = feed.platforms->find(std::string(target));
        if (entry == feed.platforms->end())
            return Error("the platform `" + std::string(target) + "` was not found on the response `platforms` object");
        installer = std::move(entry->second);
    } else {
        VORLEN_TRY_ASSIGN(top, top_level_installer(feed));
        installer = std::move(top);
    }
    offer.download_url = std::move(installer.url);
    offer.signature = std::move(installer.signature);
    return offer;
}

// The endpoint is only validated here; check parses it again on each call.
Expected<LauncherUpdater> LauncherUpdater::create(UpdaterSettings settings) {
    auto endpoint = parse_url(settings.endpoint);
    if (!endpoint.ok()) return Error("Invalid launcher update endpoint.");
    if (endpoint->scheme != "https") return Error(std::string(kInsecureEndpoint));
    return LauncherUpdater(std::move(settings));
}

Expected<std::optional<LauncherUpdateOffer>> LauncherUpdater::check() const {
    VORLEN_TRY_ASSIGN(client, make_client(settings_));
    VORLEN_TRY_ASSIGN(endpoint, parse_url(settings_.endpoint));
    std::string body;
    bool too_large = false;
    auto answer = get_over_https(
        *client, endpoint.href(), "application/json", settings_.time_limit, kInsecureEndpoint,
        [&](const HttpResponseHead& head) -> Expected<void> {
            if (head.status < 200 || head.status > 299)
                return Error("Could not fetch a valid release JSON from the remote");
            auto length = plain_decimal(head.header("Content-Length"));
            // A declared length over the limit does not fail the head; it marks the answer too
            // large, so the body sink stops at its first piece and the error below is returned
            // even if no piece arrives.
            if (length && *length > kMaxUpdateFeedBytes) too_large = true;
            return success();
        },
        [&](std::span<const char> piece) -> Expected<bool> {
            // For example, with 1,048,000 bytes held, a 1,000-byte piece reaches 1,049,000, which
            // exceeds 1,048,576, so reading stops and nothing of that piece is kept.
            if (too_large || body.size() + piece.size() > kMaxUpdateFeedBytes) {
                too_large = true;
                return false;
            }
            body.append(piece.data(), piece.size());
            return true;
        });
    if (!answer.ok()) return std::move(answer).error();
    if (too_large) return Error("the update feed is larger than " + std::to_string(kMaxUpdateFeedBytes) + " bytes");
    // Tested after the size check; a 204 is the feed saying there is no update.
    if (answer->head.status == 204) return std::optional<LauncherUpdateOffer>{};

    VORLEN_TRY_ASSIGN(offer, read_update_manifest(body, settings_.target));
    VORLEN_TRY_ASSIGN(offered, context::SemanticVersion::parse(offer.version));
    // An equal or older version gives nothing, just as a 204 does.
    if (!(offered > settings_.current_version)) return std::optional<LauncherUpdateOffer>{};
    return std::optional<LauncherUpdateOffer>(std::move(offer));
}

Expected<std::string> LauncherUpdater::download(const LauncherUpdateOffer& offer,
                                                const DownloadProgress& progress) const {
    auto url = parse_url(offer.download_url);
    if (!url.ok() || url->scheme != "https") return Error(std::string(kHttpsDownloadRequired));
    VORLEN_TRY_ASSIGN(client, make_client(settings_));

    std::string bytes;
    std::optional<std::uint64_t> total;
    // Built once and returned from both sinks, so a declared or a counted overflow fails with the
    // same text.
    const Error too_large("the launcher download is larger than " + std::to_string(kMaxLauncherDownloadBytes) +
                          " bytes");
    auto answer = get_over_https(
        *client, url->href(), "application/octet-stream", settings_.time_limit, kHttpsDownloadRequired,
        [&](const HttpResponseHead& head) -> Expected<void> {
            if (head.status < 200 || head.status > 299)
                return Error("Download request failed with status: " + std::to_string(head.status) + " " +
                             std::string(http_reason_phrase(head.status)));
            // The declared total is kept for the progress callback; it is empty when the header is
            // absent or is not plain digits.
            total = plain_decimal(head.header("Content-Length"));
            if (total && *total > kMaxLauncherDownloadBytes) return too_large;
            return success();
        },
        [&](std::span<const char> piece) -> Expected<bool> {
            // Returning the error ends the stream; the overflowing piece is not appended.
            if (bytes.size() + piece.size() > kMaxLauncherDownloadBytes) return too_large;
            bytes.append(piece.data(), piece.size());
            // Called after the append, with this piece's length, not the running sum.
            if (progress) progress(piece.size(), total);
            return true;
        });
    if (!answer.ok()) return std::move(answer).error();
    return bytes;
}

Expected<void> LauncherUpdater::verify(std::span<const char> bytes, const LauncherUpdateOffer& offer) const {
    return verify_update_signature(bytes, offer.signature, settings_.public_key);
}

}  // namespace vorlen
