/*
 * Encodes bytes as padded Base64 and decodes text strictly. A 256-entry table built at compile
 * time maps each alphabet character to its 6-bit value and every other byte to kInvalid. Whole
 * four-character groups are decoded first. The final group is then checked on its own for where
 * padding sits, how many symbols it has and whether its unused bits are zero, so only canonical
 * text yields bytes. Symbol errors name the byte value and its offset.
 */
#include "common/base64.h"

#include <array>

namespace vorlen {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;
constexpr std::uint8_t kPad = '=';

// Every byte starts as kInvalid and only the 64 alphabet characters get values; "=" stays invalid
// here, so the last-group loop handles it apart from the table.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<std::uint8_t>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = make_decode_table();

Error invalid_symbol(std::size_t offset, std::uint8_t byte) {
    return Error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

// The reserve rounds up to whole groups, e.g. 5 bytes need 8 characters. Each full three-byte
// group packs into 24 bits that split into four 6-bit alphabet indices.
std::string encode_base64(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    // One leftover byte gives two characters, its 8 bits plus 4 zero bits, then "=="; e.g. byte
    // 0xff encodes as "/w==".
    if (size - i == 1) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    return encode_base64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

Expected<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    const std::size_t remainder = size % 4;

    // A stray trailing byte (typically a line feed) is a more helpful report
    // than the length that it spoils.
    if (remainder == 1) {
        // E.g. "QQ==" followed by a line feed has length 5, and the line feed is reported at
        // offset 4 instead of as a bad length.
        const std::uint8_t last = in[size - 1];
        if (last != kPad && kDecode[last] == kInvalid) return invalid_symbol(size - 1, last);
    }

    // Every group but the last is plain data; the last one may carry padding.
    std::size_t body = size - remainder;
    // When the length is a multiple of four, the last group is held back for the tail loop so its
    // padding is checked; e.g. size 8 leaves body 4 and a tail of 4. Size 6 gives body 4 and a
    // two-character tail.
    if (remainder == 0 && body >= 4) body -= 4;

    std::vector<std::uint8_t> out;
    out.reserve(size / 4 * 3 + 3);
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const std::uint8_t value = kDecode[in[i + j]];
            if (value == kInvalid) return invalid_symbol(i + j, in[i + j]);
            group = (group << 6) | value;
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }

    // The last group: data symbols, then padding and nothing after it.
    std::array<std::uint8_t, 4> symbols{};
    std::size_t symbol_count = 0;
    std::size_t padding = 0;
    std::size_t first_padding = 0;
    std::uint8_t last_symbol = 0;
    for (std::size_t k = body; k < size; ++k) {
        const std::uint8_t byte = in[k];
        if (byte == kPad) {
            // A "=" among the first two tail characters is refused, because at least two data
            // symbols are needed to carry one byte.
            if (k - body < 2) return invalid_symbol(k, byte);
            if (padding == 0) first_padding = k;
            ++padding;
            continue;
        }
        // A data symbol after any "=" is reported at the offset of the first "=".
        if (padding > 0) return invalid_symbol(first_padding, kPad);
        const std::uint8_t value = kDecode[byte];
        if (value == kInvalid) return invalid_symbol(k, byte);
        last_symbol = byte;
        symbols[symbol_count++] = value;
    }
    // E.g. a 5-character text ending in one non-padding symbol gives "Invalid input length: 5";
    // empty input passes this test and decodes to nothing.
    if (size != 0 && symbol_count < 2) return Error("Invalid input length: " + std::to_string(body + symbol_count));
    // Unpadded tails are refused: "QQ" gives 2 + 0, not a multiple of four, so "Invalid padding";
    // "QQ==" gives 4 and passes.
    if ((padding + symbol_count) % 4 != 0) return Error("Invalid padding");

    // Two symbols give 1 byte, three give 2, four give 3.
    const std::size_t tail_bytes = symbol_count * 6 / 8;
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) bits = (bits << 6) | (k < symbol_count ? symbols[k] : 0);
    bits <<= 8;  // left-align the 24 bits in the word
    // The mask covers every bit below the decoded bytes. For "QR==", R's low four bits land there,
    // so the text is refused with symbol 82; "QQ==" leaves them zero and yields 0x41.
    const std::uint32_t unused = tail_bytes == 0 ? ~0u : (~0u >> (tail_bytes * 8));
    if ((bits & unused) != 0)
        return Error("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                     std::to_string(body + symbol_count - 1) + ".");
    // The shifts take the top byte first, then the next, in output order.
    for (std::size_t k = 0; k < tail_bytes; ++k) out.push_back(static_cast<std::uint8_t>(bits >> (24 - 8 * k)));
    return out;
}

}  // namespace vorlen
