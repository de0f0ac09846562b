// A launcher update's signature check: the minisign key and signature texts
// (each Base64 of the file) and the signed bytes, as three parts of the input
// separated by zero bytes.

#include <span>

#include "fuzz/fuzz_check.h"
#include "launcher/update_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = vorlen::fuzz::as_text(data, size);
    const std::string_view key = vorlen::fuzz::take_part(rest);
    const std::string_view signature = vorlen::fuzz::take_part(rest);
    (void)vorlen::verify_update_signature(std::span<const char>(rest.data(), rest.size()), signature, key);
    return 0;
}
