// The release server's `latest.json`: the envelope, then its signature check
// (Base64 payload, hexadecimal signature, the point and scalar checks) and,
// where the signature holds, the manifest inside. The key is the public half
// of the one that signed the seed releases (its private half was discarded),
// so reformatted seeds reach the manifest.

#include "engine/release_records.h"
#include "engine/release_signature.h"
#include "fuzz/fuzz_builtin_config.h"
#include "fuzz/fuzz_check.h"

namespace {

const vorlen::LauncherConfig& config() {
    static const vorlen::LauncherConfig value = [] {
        vorlen::LauncherConfig c = vorlen::fuzz::builtin_config();
        c.public_key = "9f533bfe3cb85ccc9add40b883c1dbc5186b3441f649bb97dfe018d8f0c6c5b2";
        return c;
    }();
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlen;
    auto envelope = read_envelope(fuzz::as_text(data, size));
    if (!envelope.ok()) return 0;
    auto again = read_envelope(serialize_envelope(*envelope));
    fuzz::require(again.ok() && *again == *envelope, "a written envelope reads back as itself");
    (void)verify_release(*envelope, config(), "linux-x86_64");
    return 0;
}
