#pragma once

// Text made from bytes that should be UTF-8 (file names above all): every
// ill-formed sequence becomes U+FFFD, as the Unicode standard's "maximal
// subpart" practice says.

#include <string>
#include <string_view>

namespace vorlen {

std::string to_lossy_utf8(std::string_view bytes);

}  // namespace vorlen
