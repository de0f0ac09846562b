#pragma once

// Demo and test builds serve the content host with a certificate made by an
// authority of their own, which the web view's TLS stack does not consult.
// The web view can instead be told to accept exact certificates for a host.

#include <filesystem>
#include <string_view>

#include <webkit2/webkit2.h>

#include "common/expected.h"

namespace vorlen::shell {

// Accepts every certificate in the PEM file `certificates` when the host of
// `content_origin` presents it.
Expected<void> trust_content_host_certificates(WebKitWebContext* web_context, const std::filesystem::path& certificates,
                                               std::string_view content_origin);

}  // namespace vorlen::shell
