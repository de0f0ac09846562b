#pragma once

// Hands answers and event batches to the page. Each is a call of the inbox
// that the injected script defines, made through
// webkit_web_view_call_async_javascript_function: the values travel as the
// call's arguments, never as script text, and nothing of the call's script
// values is held once it has been sent.
//
// The call runs in whatever document the view shows when it arrives. It
// names the origin it is meant for, and the page side checks it against the
// document's own address before it touches anything, so a document of
// another origin never receives a value.

#include <cstdint>
#include <string>

#include <webkit2/webkit2.h>

namespace vorlen::shell {

// `page` is the token of the document that sent the request; `text` the JSON
// text of the value, or the failure text.
void send_answer(WebKitWebView* view, const std::string& origin, const std::string& page, std::uint64_t id, bool ok,
                 const std::string& text);

// `batch` is a JSON array of {event, payload, handlers} for the listeners
// of the document `page`.
void send_events(WebKitWebView* view, const std::string& origin, const std::string& page, const std::string& batch);

}  // namespace vorlen::shell
