// A release's decoded payload: the manifest record and its validation for the
// built-in configuration (the checks the signature normally stands in front of).

#include "engine/manifest_validation.h"
#include "engine/platform_key.h"
#include "engine/release_records.h"
#include "fuzz/fuzz_builtin_config.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlen;
    auto manifest = read_manifest(fuzz::as_text(data, size));
    if (!manifest.ok()) return 0;
    (void)validate_manifest(*manifest, fuzz::builtin_config(), kBuildPlatformKey);
    for (const GameFile& file : manifest->files)
        for (const Chunk& chunk : file.chunks) (void)check_chunk_metadata(chunk);
    return 0;
}
