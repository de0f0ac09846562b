/*
 * Reads a PEM bundle and tells the web context to accept each certificate in it from the host of
 * the content origin. The origin is parsed first, so an unreadable address fails before the file
 * is touched.
 */
#include "shell/content_host_trust.h"

#include <string>

#include "common/url.h"
#include "shell/gobject_ref.h"

namespace vorlen::shell {

Expected<void> trust_content_host_certificates(WebKitWebContext* web_context, const std::filesystem::path& certificates,
                                               std::string_view content_origin) {
    auto origin = parse_url(content_origin);
    if (!origin || !origin.value().host) {
        return Error("The content host's address cannot be read: " + std::string(content_origin));
    }
    std::string host = *origin.value().host;
    // The web view names IPv6 hosts without their brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

    GErrorPtr error;
    const GObjectList list(g_tls_certificate_list_new_from_file(certificates.c_str(), error.out()));
    // Failure is judged by the GError alone, and its message gains the file's path as context.
    if (error) {
        return Error(error.message()).with_context("Could not read the certificates in " + certificates.string());
    }
    for (GList* item = list.get(); item; item = item->next) {
        webkit_web_context_allow_tls_certificate_for_host(web_context, G_TLS_CERTIFICATE(item->data), host.c_str());
    }
    return {};
}

}  // namespace vorlen::shell
