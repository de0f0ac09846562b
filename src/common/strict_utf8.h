#pragma once

// Bytes that must be UTF-8 to be used at all (downloaded text handed on as
// it is): checked strictly, nothing replaced.

#include <string_view>

#include "common/expected.h"

namespace vorlen {

// Success when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). The error names the first bad sequence:
// "invalid utf-8 sequence of N bytes from index I", or "incomplete utf-8 byte
// sequence from index I" when the text ends inside one.
Expected<void> check_utf8(std::string_view bytes);

}  // namespace vorlen
