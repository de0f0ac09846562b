#pragma once

// The game's news feed, fetched for the page (which has no network access of
// its own inside the launcher). The text is handed back unparsed; the page
// reads and validates it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace vorlen {

inline constexpr std::size_t kMaxNewsUrlBytes = 2048;
inline constexpr std::uint64_t kMaxNewsBytes = 256 * 1024;

struct NewsClientOptions {
    std::chrono::milliseconds connect_timeout{5'000};
    // Longest silence while waiting for the answer or for body bytes.
    std::chrono::milliseconds wait_timeout{10'000};
    // Developer and demo builds only.
    std::optional<std::filesystem::path> extra_ca_file{};
    // Raised when the launcher closes; ends the request at once.
    std::shared_ptr<const std::atomic<bool>> stop{};
};

// The checks a received feed passes before it is handed on: at most
// kMaxNewsBytes ("News feed is too large.") and well-formed UTF-8.
Expected<void> check_news_reply(std::string_view body);

// Nothing when no feed is configured (and nothing is sent). Otherwise the
// feed's text, or an error whose message alone is the answer for the page:
// "Invalid news URL.", the URL parser's text, "News requires HTTPS without
// credentials.", the HTTP client's text, "News feed is unavailable.", "News
// feed is too large." or the UTF-8 check's text. Each call builds its own
// client, so calls may run side by side and nothing survives between them.
Expected<std::optional<std::string>> fetch_news(const std::optional<std::string>& feed_url,
                                                const NewsClientOptions& options = {});

}  // namespace vorlen
