#pragma once

// The script injected at document start into pages of our own origin. It
// defines the frozen global `window.vorlenShell` and keeps the invoke key in
// its closure, out of reach of anything the page itself defines later.

#include <string>
#include <string_view>

namespace vorlen::shell {

// The names of the two script message channels the script posts to.
inline constexpr const char* kInvokeChannel = "vorlenInvoke";
inline constexpr const char* kEventChannel = "vorlenEvents";

std::string page_interface_script(std::string_view invoke_key);

}  // namespace vorlen::shell
