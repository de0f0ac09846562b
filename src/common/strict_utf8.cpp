#include "common/strict_utf8.h"

#include <string>

namespace vorlen {

Expected<void> check_utf8(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            width = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            width = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            width = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        }
        // The length of the bad sequence counts the lead and every
        // continuation byte that was still acceptable.
        std::size_t good = 1;
        bool complete = width != 0;
        for (std::size_t k = 1; complete && k < width; ++k) {
            if (i + k >= bytes.size())
                return Error("incomplete utf-8 byte sequence from index " + std::to_string(i));
            const unsigned char next = byte(i + k);
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi) complete = false;
            else ++good;
        }
        if (!complete)
            return Error("invalid utf-8 sequence of " + std::to_string(good) + " bytes from index " +
                         std::to_string(i));
        i += width;
    }
    return success();
}

}  // namespace vorlen
