#pragma once

// One request of the page, copied out of its script message into plain
// strings. WebKit lends the message's script values only for the duration of
// the signal; nothing of them may be kept past it.

#include <cstdint>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace vorlen::shell {

struct PageMessage {
    std::string key;
    // The sending document's own token, and the number it gave this request;
    // the answer carries both back, so it settles this call and no other.
    std::string page;
    std::uint64_t id = 0;
    std::string command;
    std::string args;  // JSON text
};

// Null when the message is not an object with all five fields of their
// types (`id` a whole number from 1 to 2^53).
std::optional<PageMessage> read_page_message(WebKitJavascriptResult* message);

}  // namespace vorlen::shell
