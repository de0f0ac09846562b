#pragma once

// The page's development server. A build for working on the page may name
// one (the CMake setting VORLEN_PAGE_DEV_SERVER); the window then loads the
// page from it, so the page's own tooling reloads it as it changes, and the
// server's origin counts as the page's origin. A player's build names none
// and serves only the embedded page.

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/url.h"
#include "context/app_context.h"

namespace vorlen::context {

// The server this build names ("" when none), as configured.
std::string_view builtin_dev_server();

// Reads a development server's address. Empty text names none. Only plain
// http on the loopback address (127.0.0.1, [::1] or localhost) is accepted:
// a page from anywhere else would get the launcher's commands.
Expected<std::optional<Url>> parse_dev_server(std::string_view text);

// "http://host:port" of a parsed server address.
std::string origin_of(const Url& url);

// The address the window opens: the development server when the build names
// one, otherwise the window's page document on our own origin.
std::string window_page_address(const WindowConfig& window, const std::optional<Url>& dev_server);

}  // namespace vorlen::context
