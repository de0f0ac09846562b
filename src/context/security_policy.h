#pragma once

// The content-security policy of the launcher's page and the header made from
// it for each HTML page served from the embedded assets.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "context/embedded_assets.h"

namespace vorlen::context {

struct SecuritySettings {
    // The policy text sent with every HTML page.
    std::string policy;
    // Whether the asset server may extend "script-src" and "style-src" with
    // the page's hashes. On in the launcher.
    bool extend_policy_with_hashes = true;
};

// The https origin of the content host of this build (releases, news images,
// the launcher's update feed): "https://" + host, no path, no trailing "/".
std::string_view content_origin();

// The policy text: seven directives joined by "; ". Images are admitted from
// our own origin, "data:" URLs and `content_host_origin`, nothing else is
// admitted from the content host.
std::string make_content_security_policy(std::string_view content_host_origin);

// The launcher's security settings, built from content_origin().
SecuritySettings builtin_security_settings();

// The "Content-Security-Policy" header value for an HTML page: the policy
// with every script hash appended to "script-src" and every style hash to
// "style-src" (the directive is created when missing, and 'self' is put first
// when it lacks it). A directive that allows 'unsafe-inline' gets no hashes,
// since they would revoke it. Without hashes the policy comes back as it is
// apart from spacing.
std::string make_policy_header(std::string_view policy, std::span<const CspHash> hashes);

// Where an element of a page needs a nonce, the page writes one of these
// markers (<script nonce="{{vorlen:script-nonce}}">). Each marker becomes a
// nonce of its own, new for every response, and the directive admits it.
inline constexpr std::string_view kScriptNonceMarker = "{{vorlen:script-nonce}}";
inline constexpr std::string_view kStyleNonceMarker = "{{vorlen:style-nonce}}";

// Gives the next nonce. The launcher's takes eight bytes from the kernel's
// cryptographic generator; tests give their own.
using NonceSource = std::function<Expected<std::uint64_t>()>;
Expected<std::uint64_t> system_nonce();

struct PolicedPage {
    std::string html;    // with every marker replaced by its nonce
    std::string header;  // the "Content-Security-Policy" value
};

// The page and its header: each script-nonce marker replaced by a fresh
// decimal nonce, added to "script-src" as 'nonce-N' before the script
// hashes; the same for styles. A directive with 'unsafe-inline' gets neither
// nonces nor hashes (they would revoke it; its markers are still replaced).
// Fails only when the nonce source does.
Expected<PolicedPage> apply_policy(std::string_view policy, std::span<const CspHash> hashes, std::string html,
                                   const NonceSource& next_nonce);

}  // namespace vorlen::context
