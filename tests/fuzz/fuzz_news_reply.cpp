// A news feed's body as received, through the checks before the page gets it,
// held to an independent reading of well-formed UTF-8 (the Unicode Standard's
// table of byte ranges).

#include "fuzz/fuzz_check.h"
#include "launcher/news_feed.h"

namespace {

bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        const unsigned char lead = b(0);
        std::size_t width = 0;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead < 0x80)
            width = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            width = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            width = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4)
            width = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        else
            return false;
        if (i + width > text.size()) return false;
        for (std::size_t k = 1; k < width; ++k) {
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (b(k) < lo || b(k) > hi) return false;
        }
        i += width;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlen;
    const std::string_view text = fuzz::as_text(data, size);
    const bool accepted = check_news_reply(text).ok();
    fuzz::require(accepted == (size <= kMaxNewsBytes && is_utf8(text)),
                  "a reply is accepted exactly when it is small enough and UTF-8");
    return 0;
}
