#pragma once

// The launcher's own updater: asks the update feed for a newer launcher,
// downloads the offered executable and checks its signature. Everything
// goes over https, redirects included; the feed and the download are
// bounded in size and each request in time.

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

#include "common/expected.h"
#include "context/semantic_version.h"

namespace vorlen {

inline constexpr std::uint64_t kMaxUpdateFeedBytes = 1024 * 1024;
// Far above any launcher build, low enough to be held in memory.
inline constexpr std::uint64_t kMaxLauncherDownloadBytes = 512ull * 1024 * 1024;

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kHttpsDownloadRequired = "Launcher updates require an HTTPS download URL.";

struct UpdaterSettings {
    std::string endpoint;    // parsed on every use
    std::string public_key;  // Base64 of the minisign public-key file
    // Bounds each request as a whole, from connecting to the last byte.
    std::chrono::milliseconds time_limit{30'000};
    std::string target;  // the build's platform key
    context::SemanticVersion current_version;
    // Developer and demo builds only.
    std::optional<std::filesystem::path> extra_ca_file{};
    // Raised when the launcher closes; ends every request at once.
    std::shared_ptr<const std::atomic<bool>> stop{};
};

struct LauncherUpdateOffer {
    std::string version{};  // canonical, without a leading "v"
    std::string download_url{};
    std::string signature{};  // Base64 of the minisign signature file
    std::optional<std::string> notes{};
    std::optional<std::string> pub_date{};
};

// Called for every received piece: its length and the declared total.
using DownloadProgress = std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)>;

class LauncherUpdater {
public:
    // Refuses an endpoint that is not a URL with "Invalid launcher update
    // endpoint." and one that is not https with kInsecureEndpoint.
    static Expected<LauncherUpdater> create(UpdaterSettings settings);

    // The offer when the feed's version is newer than ours; nothing for a
    // 204 or an older or equal version.
    Expected<std::optional<LauncherUpdateOffer>> check() const;

    // The whole executable. Requires an https URL (kHttpsDownloadRequired).
    Expected<std::string> download(const LauncherUpdateOffer& offer, const DownloadProgress& progress) const;

    // Checks the downloaded bytes against the offer's signature.
    Expected<void> verify(std::span<const char> bytes, const LauncherUpdateOffer& offer) const;

private:
    explicit LauncherUpdater(UpdaterSettings settings) : settings_(std::move(settings)) {}
    UpdaterSettings settings_;
};

// Parses a feed document for `target`; "v" prefixes of the version are
// ignored. Exposed for the cases a server is not needed to show.
Expected<LauncherUpdateOffer> read_update_manifest(std::string_view document, std::string_view target);

}  // namespace vorlen
