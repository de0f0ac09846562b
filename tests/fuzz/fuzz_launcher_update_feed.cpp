// The launcher's update feed document, read for this build's target.

#include "fuzz/fuzz_check.h"
#include "launcher/launcher_updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)vorlen::read_update_manifest(vorlen::fuzz::as_text(data, size), "linux-x86_64");
    return 0;
}
