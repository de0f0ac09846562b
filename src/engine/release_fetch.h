#pragma once

// Asks the release server for the newest signed release of the configured
// game, channel and platform, and hands it on only once it is signed, valid
// and not older than anything this game root has installed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "engine/engine_context.h"
#include "engine/install_state.h"
#include "engine/release_records.h"

namespace vorlen {

// A release response longer than this is refused; one byte more is read so
// that an overlong body is seen without reading all of it.
inline constexpr std::uint64_t kMaxReleaseResponseBytes = 32u << 20;

// `relative` resolved against a release base URL, which must be an https
// URL without credentials, query or fragment whose path ends in "/", so that
// every release path lands below it.
Expected<std::string> resolve_release_url(const std::optional<std::string>& base_url, std::string_view relative);
// The same with the context's configured base URL.
Expected<std::string> release_url(const EngineContext& context, std::string_view relative);

// GET with "Cache-Control: no-cache", up to three attempts 150 ms and 300 ms
// apart; a client error other than 408 and 429 is not retried. Any status
// below 400 counts as an answer (redirects are not followed, so a 3xx body
// comes back like a 2xx one). At most kMaxReleaseResponseBytes + 1 bytes
// are read.
Expected<std::string> request_release(const EngineContext& context, const std::string& url);

struct FetchedRelease {
    Envelope envelope;  // as received; stored beside the installed version
    Manifest manifest;  // verified
};

// "releases/{channel}/{platform}/latest.json", verified with verify_release
// and refused when its sequence is below the state's highestSequence.
// Changes nothing on disk.
Expected<FetchedRelease> fetch_latest_release(const EngineContext& context);

// The same without the state: for a job that holds the root and reads its
// state beneath the root's descriptor, then asks refuse_older_release.
Expected<FetchedRelease> fetch_signed_release(const EngineContext& context);

// Refuses a release whose sequence is below the state's highestSequence.
Expected<void> refuse_older_release(const Manifest& manifest, const InstallState& state);

}  // namespace vorlen
