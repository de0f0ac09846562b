#pragma once

// What the fuzz targets share: the input as text, and a check that stops the
// run (the fuzzer then keeps the input) when a property of a reader fails.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vorlen::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

// The part of `text` before the first zero byte, and `text` moves past it.
// Targets with several inputs take them separated by zero bytes.
inline std::string_view take_part(std::string_view& text) {
    const std::size_t end = text.find('\0');
    const std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return part;
}

}  // namespace vorlen::fuzz
