#pragma once

// The content-security policy of the launcher's page and the header made from
// it for each HTML page served from the embedded assets.

#include <span>
#include <string>
#include <string_view>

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

}  // namespace vorlen::context
