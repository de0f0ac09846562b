// Base64 and hexadecimal decoding of outside text, and the Z85 text of the
// invoke key. Base64 is strict, so only its one canonical text of any bytes
// decodes, and back; hexadecimal accepts both cases.

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "common/base64.h"
#include "common/hex.h"
#include "context/invoke_key.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::string_view kZ85Digits =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// The Z85 text read back into bytes, to hold the encoder to the standard.
std::array<std::uint8_t, 16> z85_decode(std::string_view text) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t word = 0; word < 4; ++word) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 5; ++i) value = value * 85 + kZ85Digits.find(text[word * 5 + i]);
        for (std::size_t i = 0; i < 4; ++i) bytes[word * 4 + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlen;
    const std::string_view text = fuzz::as_text(data, size);

    if (auto bytes = decode_base64(text); bytes.ok())
        fuzz::require(encode_base64(bytes->data(), bytes->size()) == text, "only canonical Base64 decodes");
    auto from_base64 = decode_base64(encode_base64(data, size));
    fuzz::require(from_base64.ok() && std::equal(data, data + size, from_base64->begin(), from_base64->end()),
                  "encoded bytes decode back");

    if (auto bytes = decode_hex(text); bytes.ok()) {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        fuzz::require(encode_hex(*bytes) == lower, "hexadecimal decodes to its digits");
    }
    auto from_hex = decode_hex(encode_hex(data, size));
    fuzz::require(from_hex.ok() && std::equal(data, data + size, from_hex->begin(), from_hex->end()),
                  "hexadecimal bytes decode back");

    if (size >= 16) {
        std::array<std::uint8_t, 16> key{};
        std::copy(data, data + 16, key.begin());
        const std::string z85 = z85_encode_key(key);
        fuzz::require(
            z85.size() == 20 && z85.find_first_not_of(kZ85Digits) == std::string::npos && z85_decode(z85) == key,
            "the invoke key's Z85 text holds its bytes");
    }
    return 0;
}
