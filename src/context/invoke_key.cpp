/*
 * Makes the per-process invoke key and checks received keys against it. make_invoke_key fills 16
 * bytes from the kernel and hands them to z85_encode_key, which turns them into 20 characters.
 * invoke_key_matches compares a received key with the stored one.
 */
#include "context/invoke_key.h"

#include <openssl/crypto.h>

#include "platform/secure_random.h"

namespace vorlen {

namespace {
constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}  // namespace

std::string z85_encode_key(const std::array<std::uint8_t, 16>& bytes) {
    std::string out;
    out.reserve(20);
    for (std::size_t word_at = 0; word_at < bytes.size(); word_at += 4) {
        // Each group of four bytes is read big-endian: bytes 01 02 03 04 give the word 0x01020304.
        std::uint32_t word = (std::uint32_t{bytes[word_at]} << 24) | (std::uint32_t{bytes[word_at + 1]} << 16) |
                             (std::uint32_t{bytes[word_at + 2]} << 8) | std::uint32_t{bytes[word_at + 3]};
        char digits[5];
        // Digits fill from the right, so the least significant base-85 digit comes last. Five
        // digits hold any 32-bit word because 85^5 exceeds 2^32.
        for (int i = 4; i >= 0; --i) {
            digits[i] = kZ85Alphabet[word % 85];
            word /= 85;
        }
        out.append(digits, 5);
    }
    return out;
}

Expected<std::string> make_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    VORLEN_TRY(platform::fill_secure_random(bytes));
    return z85_encode_key(bytes);
}

bool invoke_key_matches(std::string_view expected, std::string_view received) {
    // An empty expected key never matches. Unequal lengths return early, which reveals only the
    // length.
    if (expected.empty() || expected.size() != received.size()) return false;
    return CRYPTO_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

}  // namespace vorlen
