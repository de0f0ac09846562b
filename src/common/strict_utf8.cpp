/*
 * Walks the bytes one decode_utf8 sequence at a time and stops at the first bad one. A sequence
 * cut off by the end is reported before the general invalid case, and both errors give the index
 * where the sequence starts.
 */
#include "common/strict_utf8.h"

#include <string>

#include "common/utf8.h"

namespace vorlen {

Expected<void> check_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Sequence sequence = decode_utf8(bytes, i);
        if (sequence.truncated) return Error("incomplete utf-8 byte sequence from index " + std::to_string(i));
        if (!sequence.valid)
            return Error("invalid utf-8 sequence of " + std::to_string(sequence.length) + " bytes from index " +
                         std::to_string(i));
        i += sequence.length;
    }
    return success();
}

}  // namespace vorlen
