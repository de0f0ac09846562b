#pragma once

// The blocking HTTP client every network request of the engine goes through.
// One client is shared by all copies of an engine context and by the download
// workers; it is safe to use from several threads at once and keeps one
// connection cache for all of them, so chunk requests reuse the TLS
// connections of the release request.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/expected.h"

namespace vorlen {

struct HttpClientSettings {
    std::string user_agent = "VorlenLauncher/0.1";
    std::chrono::milliseconds connect_timeout{10'000};
    // A limit on waiting, not on the whole transfer: a request fails with
    // "operation timed out" once no byte has arrived for this long, while a
    // slow but steady download may take as long as it needs.
    std::chrono::milliseconds wait_timeout{45'000};
    long max_idle_connections_per_host = 8;
    // A PEM file of certificate authorities trusted in addition to the
    // system store (developer tools and the demo build only).
    std::optional<std::filesystem::path> extra_ca_file;
    // Raised when nothing this client does may go on (the launcher is
    // closing): a request in flight ends within about a second, a new one
    // at once, each failing with the cause kRequestCancelled. Never raised
    // when empty.
    std::shared_ptr<const std::atomic<bool>> stop{};
};

inline constexpr std::string_view kRequestCancelled = "request cancelled";

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url{};
    HttpHeaders headers{};
    // Polled while the transfer runs (also while it waits for bytes); an
    // error returned here ends the transfer promptly and is the request's
    // result. Lets a pause or stop reach a stalled download.
    std::function<std::optional<Error>()> interrupt{};
};

struct HttpResponseHead {
    long status = 0;
    std::string url;
    HttpHeaders headers;

    // The first header of that name (compared without regard to case).
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// Receives the body in pieces as it arrives. Returning false ends the
// transfer quietly (the caller has read enough); an error ends it and becomes
// the request's result.
using HttpBodySink = std::function<Expected<bool>(std::span<const char> piece)>;
// Sees the status line and headers before any body byte. An error ends the
// transfer and becomes the request's result.
using HttpHeadSink = std::function<Expected<void>(const HttpResponseHead& head)>;

struct HttpBufferedResponse {
    HttpResponseHead head;
    std::string body;
};

// The reason phrase we print for a status (HTTP/2 carries none on the wire).
std::string_view http_reason_phrase(long status);

// The status error for 400-599 ("HTTP status client error (404 Not Found)
// for url (...)"), nothing for any other status.
std::optional<Error> http_status_error(long status, std::string_view url);

class HttpClient {
public:
    static Expected<std::shared_ptr<HttpClient>> create(const HttpClientSettings& settings);

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    // Sends the request and streams the answer. Redirects are not followed:
    // a 3xx is handed back like any other status. Statuses are not judged
    // here; callers decide with http_status_error.
    // Failures before the head arrived read "error sending request for url
    // (URL)" over the transport's cause; failures while the body arrives read
    // "error reading response body for url (URL)" over the cause; a silence
    // longer than the waiting limit has the cause "operation timed out".
    Expected<HttpResponseHead> stream(const HttpRequest& request, const HttpHeadSink& on_head,
                                      const HttpBodySink& on_body);

    // The whole answer, reading at most `max_body_bytes` of the body (the
    // rest is not fetched; callers compare the length to see an overlong
    // body).
    Expected<HttpBufferedResponse> fetch(const HttpRequest& request, std::uint64_t max_body_bytes);

    [[nodiscard]] const HttpClientSettings& settings() const { return settings_; }

private:
    struct Shared;
    HttpClient(HttpClientSettings settings, std::unique_ptr<Shared> shared);

    HttpClientSettings settings_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace vorlen
