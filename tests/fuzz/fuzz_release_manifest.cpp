// A release's decoded payload: the manifest record and its validation for the
// built-in configuration (the checks the signature normally stands in front of).

#include "engine/manifest_validation.h"
#include "engine/platform_key.h"
#include "engine/release_records.h"
#include "fuzz/fuzz_check.h"
#include "launcher/builtin_config.h"
#include "launcher/launcher_config.h"

namespace {

const vorlen::LauncherConfig& config() {
    static const vorlen::LauncherConfig value = [] {
        auto read = vorlen::read_launcher_config(vorlen::builtin_launcher_config());
        vorlen::fuzz::require(read.ok(), "the built-in configuration reads");
        return *read;
    }();
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlen;
    auto manifest = read_manifest(fuzz::as_text(data, size));
    if (!manifest.ok()) return 0;
    (void)validate_manifest(*manifest, config(), kBuildPlatformKey);
    for (const GameFile& file : manifest->files)
        for (const Chunk& chunk : file.chunks) (void)check_chunk_metadata(chunk);
    return 0;
}
