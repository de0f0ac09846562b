/*
 * Turns a fetched, verified release manifest and the installed state into the summary the page
 * shows, and into the compact JSON it receives.
 */
#include "launcher/release_check.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "engine/manifest_validation.h"
#include "engine/release_fetch.h"

namespace vorlen {

std::uint64_t release_download_bytes(const Manifest& manifest) {
    // The keys are views into the manifest's hashes, which outlive the set. A chunk hash met again
    // adds nothing: two files sharing one 100-byte chunk count 100, not 200.
    std::unordered_set<std::string_view> seen;
    std::uint64_t total = 0;
    for (const auto& file : manifest.files)
        for (const auto& chunk : file.chunks)
            if (seen.insert(chunk.download_sha256).second) total += chunk.download_size;
    return total;
}

ReleaseCheck make_release_check(const Manifest& manifest, const InstallState& state) {
    // An equal sequence is not an update; a lower installed sequence, or no install at all, is.
    return ReleaseCheck{
        .version = manifest.version,
        .sequence = manifest.sequence,
        .notes = manifest.notes,
        .total_bytes = manifest.total_bytes,
        .download_bytes = release_download_bytes(manifest),
        .update_available = !state.current || state.current->sequence < manifest.sequence,
    };
}

std::string serialize_release_check(const ReleaseCheck& check) {
    nlohmann::ordered_json out;
    out["version"] = check.version;
    out["sequence"] = check.sequence;
    out["notes"] = check.notes;
    out["totalBytes"] = check.total_bytes;
    out["downloadBytes"] = check.download_bytes;
    out["updateAvailable"] = check.update_available;
    // The output is compact and keeps non-ASCII text as is. Invalid UTF-8 in the text fields is
    // replaced rather than throwing.
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Expected<ReleaseCheck> check_latest_release(const EngineContext& context) {
    VORLEN_TRY_ASSIGN(fetched, fetch_latest_release(context));
    // Installability is checked before the root's state is loaded.
    VORLEN_TRY(check_installable(fetched.manifest, context.platform));
    VORLEN_TRY_ASSIGN(state, load_state(context.root));
    return make_release_check(fetched.manifest, state);
}

}  // namespace vorlen
