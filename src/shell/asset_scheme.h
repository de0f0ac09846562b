#pragma once

// The `vorlen` URI scheme: every request of the page for vorlen://localhost/...
// is answered from the embedded assets.

#include <webkit2/webkit2.h>

#include "context/app_context.h"

namespace vorlen::shell {

inline constexpr const char* kSchemeName = "vorlen";

// Registers the scheme on `web_context` and marks it secure and CORS-enabled,
// so the page runs in a secure context (local storage, module scripts).
// `app` must outlive the web context.
void register_asset_scheme(WebKitWebContext* web_context, const context::AppContext& app);

}  // namespace vorlen::shell
