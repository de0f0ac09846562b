/*
 * Validates the build's optional page development server, accepting only credential-free http on a
 * loopback host, and derives the window address and origin from the parsed URL.
 */
#include "context/dev_server.h"

#include "context/asset_server.h"
#include "context/build_settings.h"

namespace vorlen::context {

std::string_view builtin_dev_server() { return kBuildPageDevServer; }

Expected<std::optional<Url>> parse_dev_server(std::string_view text) {
    // Empty text is a success with no server, not an error.
    if (text.empty()) return std::optional<Url>();
    auto url = parse_url(text);
    if (!url)
        return std::move(url).error().with_context("The page's development server \"" + std::string(text) +
                                                   "\" is not a URL");
    const Url& u = url.value();
    // Hosts are compared as written, so only these three exact spellings count as loopback.
    const bool loopback = u.host == "127.0.0.1" || u.host == "[::1]" || u.host == "localhost";
    if (u.scheme != "http" || !loopback || !u.username.empty() || !u.password.empty())
        return Error("The page's development server must be an http address on the loopback address: " +
                     std::string(text));
    return std::optional<Url>(std::move(url).value());
}

std::string origin_of(const Url& url) {
    std::string origin = url.scheme + "://" + url.host.value_or("");
    if (url.port) origin += ":" + std::to_string(*url.port);
    return origin;
}

std::string window_page_address(const WindowConfig& window, const std::optional<Url>& dev_server) {
    if (dev_server) return dev_server->href();
    return std::string(kAppOrigin) + "/" + window.url;
}

}  // namespace vorlen::context
