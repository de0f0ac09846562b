// `library-location.json` from the launcher's data folder.

#include "fuzz/fuzz_check.h"
#include "launcher/launcher_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)vorlen::read_location(vorlen::fuzz::as_text(data, size));
    return 0;
}
