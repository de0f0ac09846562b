/*
 * Converts byte buffers to lowercase hexadecimal text and back, and checks the 64-digit lowercase
 * form of a digest. Decoding walks the text two characters at a time, turns each pair into one
 * byte, and stops at the first bad character, which the local helper quotes in a printable form
 * for the message.
 */
#include "common/hex.h"

namespace vorlen {
namespace {

// Gives 0 to 15 for a digit of either letter case and -1 for any other byte; decode_hex treats -1
// as an invalid character.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The offending byte as a quoted character, escaped so that the message
// stays printable whatever the input held.
std::string quoted_char(unsigned char c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    switch (c) {
        case '\0': return "'\\0'";
        case '\t': return "'\\t'";
        case '\n': return "'\\n'";
        case '\r': return "'\\r'";
        case '\'': return "'\\''";
        case '\\': return "'\\\\'";
        default: break;
    }
    if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
    std::string escaped = "'\\u{";
    if (c >= 0x10) escaped += kDigits[c >> 4];
    escaped += kDigits[c & 15];
    return escaped + "}'";
}

}  // namespace

std::string encode_hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string encode_hex(const std::vector<std::uint8_t>& bytes) { return encode_hex(bytes.data(), bytes.size()); }

Expected<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
    // The length is tested before any character, so "0g1" reports the odd count rather than the
    // 'g'.
    if (text.size() % 2 != 0) return Error("Odd number of digits");
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit_value(text[i]);
        if (high < 0)
            return Error("Invalid character " + quoted_char(static_cast<unsigned char>(text[i])) + " at position " +
                         std::to_string(i));
        const int low = digit_value(text[i + 1]);
        if (low < 0)
            return Error("Invalid character " + quoted_char(static_cast<unsigned char>(text[i + 1])) + " at position " +
                         std::to_string(i + 1));
        // For example "a7" gives high 10 and low 7, so the byte is 0xa7.
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}

bool is_lower_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace vorlen
