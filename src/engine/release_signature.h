#pragma once

// The one gate every release passes before the launcher acts on it, the
// freshly fetched one and the copy stored beside an installed version alike.

#include <string_view>

#include "common/expected.h"
#include "config/launcher_config.h"
#include "engine/release_records.h"

namespace vorlen {

// Largest decoded manifest accepted.
inline constexpr std::size_t kMaxManifestBytes = 16u << 20;

// Decodes the payload, checks the strict Ed25519 signature over the decoded
// bytes with the configured release key, reads the Manifest and validates it
// for `platform`. Only a Manifest returned from here may be used.
Expected<Manifest> verify_release(const Envelope& envelope, const LauncherConfig& config, std::string_view platform);

}  // namespace vorlen
