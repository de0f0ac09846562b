/*
 * Makes a random 16-byte key, writes it as 20 printable characters and compares a received key
 * against it.
 */
#include "launcher/invoke_key.h"

#include <cerrno>
#include <sys/random.h>

#include <openssl/crypto.h>

namespace vorlen {

namespace {
constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}  // namespace

std::string z85_encode_key(const std::array<std::uint8_t, 16>& bytes) {
    std::string out;
    out.reserve(20);
    // Each group of four bytes is read big-endian as one 32-bit word and written as five base-85
    // digits, most significant first, so 16 bytes give 20 characters.
    for (std::size_t word_at = 0; word_at < bytes.size(); word_at += 4) {
        std::uint32_t word = (std::uint32_t{bytes[word_at]} << 24) | (std::uint32_t{bytes[word_at + 1]} << 16) |
                             (std::uint32_t{bytes[word_at + 2]} << 8) | std::uint32_t{bytes[word_at + 3]};
        char digits[5];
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
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may fill fewer bytes than asked or be interrupted, so the loop continues from
        // where it stopped and retries on EINTR.
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Error::from_errno().with_context("Could not read the system's random source.");
        }
        filled += static_cast<std::size_t>(got);
    }
    return z85_encode_key(bytes);
}

bool invoke_key_matches(std::string_view expected, std::string_view received) {
    // An empty expected key never matches, not even an empty received one. The byte comparison
    // takes the same time wherever the keys differ.
    if (expected.empty() || expected.size() != received.size()) return false;
    return CRYPTO_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

}  // namespace vorlen
