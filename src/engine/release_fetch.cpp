/*
 * Fetches the newest release document for the configured channel and platform over HTTPS and hands
 * the parsed envelope to verify_release before anything uses it. resolve_release_url keeps every
 * request beneath a credential-free base URL whose path ends in "/". request_release performs the
 * bounded GET with retries. fetch_signed_release chains the URL, download, size check, envelope
 * parse and verification. fetch_latest_release adds the check against the sequence already
 * installed, and each step returns the first error it meets, so no later step runs after a
 * refusal.
 */
#include "engine/release_fetch.h"

#include <chrono>
#include <thread>

#include "common/url.h"
#include "engine/install_state.h"
#include "engine/release_signature.h"
#include "net/http_client.h"

namespace vorlen {
namespace {

// Three attempts in all; the waits before the second and third are kRetryStep times 1 and times 2,
// so 150 ms and then 300 ms.
constexpr int kReleaseAttempts = 3;
constexpr auto kRetryStep = std::chrono::milliseconds(150);

// A client error other than "request timeout" and "too many requests"
// will not change by asking again.
bool worth_retrying(long status) {
    // Any status outside 400–499 that reaches here, such as 503, is retried; a 404 ends the loop
    // at once, while 408 and 429 go round again.
    if (status >= 400 && status <= 499) return status == 408 || status == 429;
    return true;
}

}  // namespace

Expected<std::string> resolve_release_url(const std::optional<std::string>& base_url, std::string_view relative) {
    if (!base_url) return Error("Game downloads have not been connected yet.");
    VORLEN_TRY_ASSIGN(base, parse_url(*base_url));
    if (base.scheme != "https") return Error("Game downloads require HTTPS.");
    const std::string path = base.path_text();
    // The trailing "/" makes resolution append below the base path instead of replacing its last
    // segment: against ".../r/" the path "releases/x" gives ".../r/releases/x", but against
    // ".../r" it would give ".../releases/x".
    if (!base.username.empty() || !base.password.empty() || base.query || base.fragment || path.empty() ||
        path.back() != '/')
        return Error("Invalid release URL configuration.");
    VORLEN_TRY_ASSIGN(resolved, parse_url(relative, &base));
    return resolved.href();
}

Expected<std::string> release_url(const EngineContext& context, std::string_view relative) {
    return resolve_release_url(context.config.release_base_url, relative);
}

Expected<std::string> request_release(const EngineContext& context, const std::string& url) {
    std::optional<Error> last_error;
    for (int attempt = 1; attempt <= kReleaseAttempts; ++attempt) {
        if (attempt > 1) std::this_thread::sleep_for(kRetryStep * (attempt - 1));
        HttpRequest request{.url = url, .headers = {{"Cache-Control", "no-cache"}}};
        // Reading one byte past the limit lets fetch_signed_release tell a body exactly at the
        // limit from an overlong one.
        auto response = context.client->fetch(request, kMaxReleaseResponseBytes + 1);
        if (!response) {
            last_error = std::move(response).error();
            continue;
        }
        // A non-empty result means the status counts as an error; the loop then either tries again
        // or, for a client error that will not change, stops with that error kept.
        if (auto status_error = http_status_error(response->head.status, url)) {
            last_error = std::move(*status_error);
            if (!worth_retrying(response->head.status)) break;
            continue;
        }
        return std::move(response->body);
    }
    // last_error is set here, since each way out of the loop without a return first assigns it,
    // and kReleaseAttempts is at least one.
    return std::move(*last_error)
        .with_context(
            "Cannot retrieve the release. Check your connection or try again later. Your installed game is unchanged.");
}

Expected<FetchedRelease> fetch_signed_release(const EngineContext& context) {
    const std::string path = "releases/" + context.config.channel + "/" + context.platform + "/latest.json";
    VORLEN_TRY_ASSIGN(url, release_url(context, path));
    VORLEN_TRY_ASSIGN(body, request_release(context, url));
    // request_release can return up to kMaxReleaseResponseBytes + 1 bytes; this check is what
    // refuses that one extra byte.
    if (body.size() > kMaxReleaseResponseBytes) return Error("Release response is too large.");
    auto envelope = read_envelope(body);
    if (!envelope) return std::move(envelope).error().with_context("Invalid release response.");
    VORLEN_TRY_ASSIGN(manifest, verify_release(*envelope, context.config, context.platform));
    return FetchedRelease{std::move(*envelope), std::move(manifest)};
}

Expected<void> refuse_older_release(const Manifest& manifest, const InstallState& state) {
    // An equal sequence passes, so fetching the release that is already installed is accepted;
    // only a strictly lower sequence is refused.
    if (manifest.sequence < state.highest_sequence)
        return Error("The server offered an older release. Update refused; your installed game is unchanged.");
    return success();
}

Expected<FetchedRelease> fetch_latest_release(const EngineContext& context) {
    VORLEN_TRY_ASSIGN(release, fetch_signed_release(context));
    // The state is read only after the release has been verified, so a network or signature
    // failure ends the call before the state is loaded.
    VORLEN_TRY_ASSIGN(state, load_state(context.root));
    VORLEN_TRY(refuse_older_release(release.manifest, state));
    return release;
}

}  // namespace vorlen
