/*
 * Decides whether a path named by a release is acceptable and produces its lower-case form.
 * validate_release_path first bounds the length and requires NFC, then walks the "/"-separated
 * components and refuses empty or dot components, trailing dots or spaces, control and reserved
 * characters, and Windows device stems; the first failing component decides the message.
 * lower_case_path lower-cases ASCII directly and otherwise through ICU's root locale. Both share
 * is_ascii and ascii_lower, so ASCII input is treated the same way in either function.
 */
#include "engine/release_path.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>
#include <vector>

namespace vorlen {
namespace {

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool is_nfc(std::string_view path) {
    // Release paths are mostly ASCII, which is always in composed form.
    if (is_ascii(path)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    // The cast to int32_t cannot overflow when called from validate_release_path, which has
    // already limited the path to kMaxReleasePathBytes.
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
    const icu::UnicodeString normal = nfc->normalize(text, status);
    if (U_FAILURE(status)) return false;
    // Invalid UTF-8 came in as U+FFFD and so never round-trips.
    std::string back;
    normal.toUTF8String(back);
    // The path is NFC only if normalizing changed no byte: "e" followed by a combining acute
    // fails, because NFC composes the pair into one code point.
    return back == path;
}

bool is_refused_char(UChar32 c) {
    // Refuses C0 controls, DEL and the C1 controls 0x80–0x9f, plus the punctuation Windows forbids
    // in names; "/" is absent because it splits components before this runs.
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return true;
    switch (c) {
        case '\\':
        case ':':
        case '<':
        case '>':
        case '"':
        case '|':
        case '?':
        case '*': return true;
        default: return false;
    }
}

bool has_refused_char(std::string_view component) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(component.data());
    const auto length = static_cast<int32_t>(component.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT sets c negative for an ill-formed sequence; such values are skipped here,
        // because is_nfc has already refused invalid UTF-8.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && is_refused_char(c)) return true;
    }
    return false;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_device_name(std::string_view component) {
    // The stem is everything before the first dot, so "con.txt" and "CON.tar.gz" both become
    // "con"; with no dot, find returns npos and substr keeps the whole component.
    std::string stem(component.substr(0, component.find('.')));
    for (char& c : stem) c = ascii_lower(c);
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    // Exactly four characters: "com1", "LPT9" and "com0" are refused, while "com10" and "comx" are
    // not.
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

Expected<void> validate_release_path(std::string_view path) {
    // The length bound runs first, so the ICU calls in is_nfc never see more than 220 bytes.
    if (path.empty() || path.size() > kMaxReleasePathBytes) return Error("Invalid game file path.");
    if (!is_nfc(path)) return Error("Invalid game file path.");

    std::size_t start = 0;
    while (true) {
        // For "a/b" the first pass takes "a" and the second, with find returning npos, takes "b"
        // to the end; a trailing slash leaves an empty last component, which is refused.
        const std::size_t slash = path.find('/', start);
        const std::string_view component =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component.empty() || component == "." || component == "..")
            return Error("Unsafe game file path: " + std::string(path));
        if (component.back() == '.' || component.back() == ' ' || has_refused_char(component))
            return Error("Unsafe game file name: " + std::string(path));
        if (is_device_name(component)) return Error("Reserved game file name: " + std::string(path));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return success();
}

std::string lower_case_path(std::string_view path) {
    if (is_ascii(path)) {
        std::string lower(path);
        for (char& c : lower) c = ascii_lower(c);
        return lower;
    }
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
    // The root locale: no Turkish dotless i or Lithuanian accents, but the
    // context-dependent final sigma is applied.
    std::vector<UChar> lower(static_cast<std::size_t>(text.length()) * 3 + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), text.getBuffer(), text.length(), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), text.getBuffer(), text.length(), "",
                              &status);
    }
    // On an ICU failure the path is returned unchanged instead of an error.
    if (U_FAILURE(status)) return std::string(path);
    std::string out;
    // Only the first `length` units are converted, so the unused tail of the buffer is dropped.
    icu::UnicodeString(lower.data(), length).toUTF8String(out);
    return out;
}

}  // namespace vorlen
