/*
 * Fetches the optional news feed and returns its body as checked UTF-8 text. fetch_news first vets
 * the address as text (length and no whitespace or control code points) and then as a URL (https,
 * a host, no credentials). It then streams one GET with an empty user agent and keeps at most one
 * byte past kMaxNewsBytes. check_news_reply makes the final size and UTF-8 decision, both for this
 * body and for any caller that passes one in.
 */
#include "launcher/news_feed.h"

#include <charconv>

#include "common/strict_utf8.h"
#include "common/url.h"
#include "net/http_client.h"

namespace vorlen {
namespace {

// C0 controls and space, DEL through U+00A0 (C1 controls and no-break space), U+2000 to U+200A,
// and the six listed space and separator code points.
bool is_white_space_or_control(char32_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;  // controls, space, U+0085, U+00A0
    switch (c) {
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

// The address is checked as the user would read it, so the test decodes code
// points. A malformed byte is left to the URL parser, which refuses it.
bool has_white_space_or_control(std::string_view text) {
    // The width comes from the lead byte alone; a stray continuation byte, or a sequence cut off
    // at the end, is read as one byte.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (i + width > text.size()) width = 1;
        // The mask keeps the lead's payload bits: 0x1F for width 2. For example, bytes C2 A0 give
        // 0x02, then (0x02 << 6) | 0x20 = 0xA0, a no-break space, so the address is refused.
        char32_t c = width == 1 ? lead : lead & (0x7F >> width);
        for (std::size_t k = 1; k < width; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (is_white_space_or_control(c)) return true;
        i += width;
    }
    return false;
}

std::optional<std::uint64_t> declared_length(const HttpResponseHead& head) {
    auto value = head.header("Content-Length");
    if (!value || value->empty()) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
    // A length too big for uint64 becomes UINT64_MAX, so it still counts as too large instead of
    // as undeclared.
    if (ec == std::errc::result_out_of_range) return UINT64_MAX;
    if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return n;
}

}  // namespace

// The size is tested first, so an oversized body is never scanned for UTF-8.
Expected<void> check_news_reply(std::string_view body) {
    if (body.size() > kMaxNewsBytes) return Error("News feed is too large.");
    return check_utf8(body);
}

Expected<std::optional<std::string>> fetch_news(const std::optional<std::string>& feed_url,
                                                const NewsClientOptions& options) {
    // No configured feed is an empty answer, not an error.
    if (!feed_url) return std::optional<std::string>{};
    const std::string& address = *feed_url;
    // Length and whitespace are checked on the raw text before parsing, so the parser never sees
    // an over-long or padded address.
    if (address.size() > kMaxNewsUrlBytes || has_white_space_or_control(address)) return Error("Invalid news URL.");

    VORLEN_TRY_ASSIGN(url, parse_url(address));
    if (url.scheme != "https" || !url.host || url.host->empty() || !url.username.empty() || !url.password.empty())
        return Error("News requires HTTPS without credentials.");

    HttpClientSettings settings;
    settings.user_agent = "";
    settings.connect_timeout = options.connect_timeout;
    settings.wait_timeout = options.wait_timeout;
    settings.max_idle_connections_per_host = 1;
    settings.extra_ca_file = options.extra_ca_file;
    settings.stop = options.stop;
    VORLEN_TRY_ASSIGN(client, HttpClient::create(settings));

    HttpRequest request{.url = url.href(), .headers = {{"Accept", "application/json"}}};
    std::string body;
    auto on_head = [&](const HttpResponseHead& head) -> Expected<void> {
        if (head.status < 200 || head.status > 299) {
            return Error("News feed is unavailable.");
        }
        if (auto length = declared_length(head); length && *length > kMaxNewsBytes) {
            return Error("News feed is too large.");
        }
        return success();
    };
    auto on_body = [&](std::span<const char> piece) -> Expected<bool> {
        // One byte beyond the limit is enough to know the feed is too large.
        const std::size_t room = kMaxNewsBytes + 1 - body.size();
        body.append(piece.data(), std::min(room, piece.size()));
        return body.size() <= kMaxNewsBytes;
    };
    auto head = client->stream(request, on_head, on_body);
    if (!head.ok()) return std::move(head).error();
    VORLEN_TRY(check_news_reply(body));
    return std::optional<std::string>(std::move(body));
}

}  // namespace vorlen
