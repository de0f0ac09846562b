/*
 * Connects the page's requests for the vorlen scheme to the asset server. register_asset_scheme
 * gives WebKit the answer callback, with the application context as its data pointer. answer then
 * serves each request at once: it passes the URI to serve_asset and wraps the returned status,
 * content type, headers and body into one scheme response.
 */
#include "shell/asset_scheme.h"

#include <libsoup/soup.h>

#include "context/asset_server.h"
#include "shell/gobject_ref.h"

namespace vorlen::shell {

namespace {

void answer(WebKitURISchemeRequest* request, gpointer data) {
    // The data pointer is the AppContext handed to register_asset_scheme, which is why that
    // context must outlive the web context.
    const auto& app = *static_cast<const context::AppContext*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A request without a URI is served as the empty string instead of reading through null.
    context::AssetResponse served = context::serve_asset(app.assets, app.security, uri ? uri : "");

    const gsize length = served.body.size();
    // g_bytes_new copies the body, so the stream does not depend on `served` after this function
    // returns.
    const GLibPtr<GBytes, g_bytes_unref> bytes(g_bytes_new(served.body.data(), length));
    auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

    auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(served.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), served.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : served.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Takes over `headers`.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const context::AppContext& app) {
    webkit_web_context_register_uri_scheme(web_context, kSchemeName, &answer, const_cast<context::AppContext*>(&app),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kSchemeName);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kSchemeName);
}

}  // namespace vorlen::shell
