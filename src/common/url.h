#pragma once

// URLs as browsers read them (the WHATWG URL Standard), so that a base URL in
// the launcher configuration and the paths joined to it mean the same here
// as in the page: host names go through UTS 46, "." and ".." segments are
// folded, default ports dropped and unsafe characters percent-encoded.
// Complete for http and https (and the other special schemes); other schemes
// are parsed far enough to be recognised and refused by callers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace vorlen {

struct Url {
    std::string scheme;                      // lower case, without ":"
    std::string username;                    // percent-encoded
    std::string password;                    // percent-encoded
    std::optional<std::string> host;         // serialised: domain, dotted IPv4 or "[IPv6]"
    std::optional<std::uint16_t> port;       // absent when it is the scheme's default
    std::vector<std::string> path;           // percent-encoded segments
    std::optional<std::string> opaque_path;  // "mailto:x"-style URLs have no segments
    std::optional<std::string> query;        // without "?"
    std::optional<std::string> fragment;     // without "#"

    [[nodiscard]] bool is_special() const;
    // The serialised path: "/a/b", or the opaque path.
    [[nodiscard]] std::string path_text() const;
    // The whole URL, serialised.
    [[nodiscard]] std::string href() const;
};

// Parses `input` as an absolute URL, or as a reference relative to `base`.
// Errors carry the parser's own texts ("empty host", "invalid port number",
// "relative URL without a base", ...).
Expected<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace vorlen
