#pragma once

// The check every configured game link passes before it is opened: the
// configuration is trusted no further than any other input.

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "launcher/launcher_config.h"

namespace vorlen {

inline constexpr std::string_view kLinkNotConfigured = "This game link is not configured.";
inline constexpr std::string_view kInvalidGameLink = "Invalid game link.";
inline constexpr std::string_view kLinkMustUseHttps = "Game links must use HTTPS without credentials.";

// The address to open for `key`, in the URL parser's normal form (a bare
// host gets its "/"), or the refusal.
Expected<std::string> game_link_address(const GameLinks& links, LinkKey key);

}  // namespace vorlen
