#pragma once

// The one UTF-8 decoder. Every reader of UTF-8 text (the strict check, the
// lossy conversion, the JSON reader, the asset server) steps through bytes
// with it, so they agree on what is well-formed: no overlong forms, no
// surrogates, nothing above U+10FFFF. Inline, since the JSON reader calls it
// for every non-ASCII character.

#include <cstddef>
#include <string_view>

namespace vorlen {

struct Utf8Sequence {
    // Well-formed: the sequence's bytes. Ill-formed: its maximal subpart,
    // the lead and every continuation byte still acceptable (at least 1).
    std::size_t length = 1;
    bool valid = false;
    // Ill-formed only because the text ends inside the sequence.
    bool truncated = false;
    char32_t code_point = 0;  // when valid
};

// The sequence that starts at `at` (< text.size()).
inline Utf8Sequence decode_utf8(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {1, true, false, lead};
    std::size_t width = 0;
    char32_t code_point = 0;
    // The second byte's range is what rules out the overlong forms, the
    // surrogates and the code points above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        width = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        width = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        width = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false, false, 0};
    }
    for (std::size_t k = 1; k < width; ++k) {
        if (at + k >= text.size()) return {k, false, true, 0};
        const auto next = static_cast<unsigned char>(text[at + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return {k, false, false, 0};
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return {width, true, false, code_point};
}

}  // namespace vorlen
