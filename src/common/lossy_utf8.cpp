/*
 * Turns bytes into text by copying each well-formed sequence that decode_utf8 finds unchanged.
 * Each ill-formed sequence is replaced by one copy of kReplacement.
 */
#include "common/lossy_utf8.h"

#include "common/utf8.h"

namespace vorlen {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string to_lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Sequence sequence = decode_utf8(bytes, i);
        if (sequence.valid)
            out.append(bytes.substr(i, sequence.length));
        else
            out.append(kReplacement);
        i += sequence.length;
    }
    return out;
}

}  // namespace vorlen
