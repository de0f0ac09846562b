#pragma once

// Answers the page's requests on our own origin from the embedded asset
// table. Pure: the shell's scheme handler turns the answer into a response.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/embedded_assets.h"
#include "context/security_policy.h"

namespace vorlen::context {

// The origin the window loads its page from; every request of the page and
// every command it sends come from here.
inline constexpr std::string_view kAppOrigin = "vorlen://localhost";

struct AssetResponse {
    int status = 200;
    std::string content_type;
    // Further response headers, in order ("Access-Control-Allow-Origin"
    // always, "Content-Security-Policy" on HTML pages). Content-Type is not
    // repeated here.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<unsigned char> body;
};

// Serves `request_uri` (as the web view hands it over, e.g.
// "vorlen://localhost/assets/index-XXXX.js?v=2"). Addresses that name no
// file get the page document; an address outside our origin is served as
// "/". Only when even the page document is missing is the answer a 500.
// HTML pages get their nonces from `next_nonce` (a page that holds no marker
// asks for none); when it fails the answer is a 500 too.
AssetResponse serve_asset(const EmbeddedAssetTable& table, const SecuritySettings& security,
                          std::string_view request_uri, const NonceSource& next_nonce = system_nonce);

// The content type for a served file: from the extension alone for ".svg",
// otherwise from the bytes' signature and then from the extension.
std::string content_type_for(std::string_view path, std::span<const unsigned char> bytes);

}  // namespace vorlen::context
