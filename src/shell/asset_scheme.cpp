#include "shell/asset_scheme.h"

#include <libsoup/soup.h>

#include "shell/context_standin.h"
#include "shell/gobject_ref.h"

namespace vorlen::shell {

namespace {

void answer(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    standin::AssetResponse served = standin::serve_asset(uri ? uri : "");

    const gsize length = served.body.size();
    GBytes* bytes = g_bytes_new(served.body.data(), length);
    auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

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

void register_asset_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kSchemeName, &answer, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kSchemeName);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kSchemeName);
}

}  // namespace vorlen::shell
