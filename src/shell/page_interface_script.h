#pragma once

// The script injected at document start into pages of our own origin. It
// defines the frozen global `window.vorlenShell` and keeps the invoke key in
// its closure, out of reach of anything the page itself defines later.

#include <string>
#include <string_view>

namespace vorlen::shell {

// The script message channel the script posts its requests to.
inline constexpr const char* kInvokeChannel = "vorlenInvoke";
// The global, neither enumerable nor replaceable, through which answers and
// events come back (see page_inbox.h).
inline constexpr const char* kInboxName = "__vorlenShellInbox";

std::string page_interface_script(std::string_view invoke_key);

}  // namespace vorlen::shell
