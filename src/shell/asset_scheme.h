#pragma once

// The `vorlen` URI scheme: every request of the page for vorlen://localhost/...
// is answered from the embedded assets.

#include <webkit2/webkit2.h>

namespace vorlen::shell {

inline constexpr const char* kSchemeName = "vorlen";

// Registers the scheme on `context` and marks it secure and CORS-enabled, so
// the page runs in a secure context (local storage, module scripts).
void register_asset_scheme(WebKitWebContext* context);

}  // namespace vorlen::shell
