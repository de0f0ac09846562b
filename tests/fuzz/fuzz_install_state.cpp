// `state.json` as read from a game root: whatever it holds, reading it ends in
// a state or an error, and a state written back reads as the same state.

#include "engine/install_state.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlen;
    auto state = read_install_state(fuzz::as_text(data, size));
    if (!state.ok()) return 0;
    auto again = read_install_state(serialize_install_state(*state));
    fuzz::require(again.ok() && *again == *state, "a saved state reads back as itself");
    return 0;
}
