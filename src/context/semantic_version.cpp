/*
 * Parses, orders and prints semantic versions. parse takes the build metadata off at the first
 * '+', then the pre-release at the first '-' of what remains. It checks both as dot-separated
 * identifier lists and requires exactly three numeric core parts. compare follows precedence and
 * ignores the build, and text puts the parts back together.
 */
#include "context/semantic_version.h"

#include <charconv>
#include <vector>

namespace vorlen::context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
// An empty string does not count as all digits, so an empty identifier is never treated as
// numeric.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return !s.empty();
}

// Leading zeros are refused before conversion, so "01" fails and "0" passes. from_chars then
// rejects values above 2^64 − 1.
Expected<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
    if (part.empty()) return Error("empty string, expected a semver version");
    if (!all_digits(part)) return Error("unexpected character in " + std::string(what) + " version number");
    if (part.size() > 1 && part.front() == '0')
        return Error("invalid leading zero in " + std::string(what) + " version number");
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        return Error("value of " + std::string(what) + " version number exceeds u64::MAX");
    return value;
}

// Always yields at least one part and keeps empty parts: "1..2" gives "1", "", "2", and "" gives a
// single empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Build metadata is checked with the flag false, so "001" is accepted in a build but refused in a
// pre-release.
Expected<void> check_identifiers(std::string_view text, bool numeric_without_leading_zero, std::string_view what) {
    for (std::string_view id : split(text, '.')) {
        if (id.empty()) return Error("empty identifier segment in " + std::string(what));
        for (char c : id)
            if (!is_identifier_char(c)) return Error("unexpected character in " + std::string(what));
        if (numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id.front() == '0')
            return Error("invalid leading zero in " + std::string(what));
    }
    return success();
}

}  // namespace

Expected<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion version;
    std::string_view core = text;
    // The '+' must be split first: in "1.0.0-a+b-c" the build is "b-c", and the pre-release is
    // just "a".
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
        VORLEN_TRY(check_identifiers(version.build, false, "build metadata"));
    }
    // The first '-' ends the core, so later hyphens stay in the pre-release: "1.0.0-x-y" gives
    // "x-y".
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        core = core.substr(0, dash);
        VORLEN_TRY(check_identifiers(version.pre_release, true, "pre-release identifier"));
    }
    auto parts = split(core, '.');
    if (parts.size() != 3) {
        if (text.empty()) return Error("empty string, expected a semver version");
        return Error("unexpected end of input while parsing a semver version: expected three numbers");
    }
    VORLEN_TRY_ASSIGN(major, parse_number(parts[0], "major"));
    VORLEN_TRY_ASSIGN(minor, parse_number(parts[1], "minor"));
    VORLEN_TRY_ASSIGN(patch, parse_number(parts[2], "patch"));
    version.major = major;
    version.minor = minor;
    version.patch = patch;
    return version;
}

int SemanticVersion::compare(const SemanticVersion& other) const {
    auto three_way = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
    if (int c = three_way(major, other.major)) return c;
    if (int c = three_way(minor, other.minor)) return c;
    if (int c = three_way(patch, other.patch)) return c;
    // When either side lacks a pre-release, comparing the empty() flags ranks the release higher:
    // 1.0.0 > 1.0.0-alpha. When both lack one, the result is 0.
    if (pre_release.empty() || other.pre_release.empty())
        return three_way(pre_release.empty(), other.pre_release.empty());
    auto mine = split(pre_release, '.');
    auto theirs = split(other.pre_release, '.');
    for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
        bool a_num = all_digits(mine[i]);
        bool b_num = all_digits(theirs[i]);
        int c = 0;
        if (a_num && b_num) {
            // Numbers without leading zeros compare by length first and then by bytes, which
            // matches numeric order without converting: "9" < "10" by length.
            c = three_way(mine[i].size(), theirs[i].size());
            if (c == 0) c = three_way(mine[i], theirs[i]);
        } else if (a_num != b_num) {
            c = a_num ? -1 : 1;  // numeric identifiers sort first
        } else {
            c = three_way(mine[i], theirs[i]);
        }
        if (c) return c;
    }
    // When one list is a prefix of the other, the longer one ranks higher: alpha < alpha.1.
    return three_way(mine.size(), theirs.size());
}

std::string SemanticVersion::text() const {
    // The build is printed even though compare ignores it, so text reproduces the input that parse
    // accepted.
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build.empty()) out += "+" + build;
    return out;
}

}  // namespace vorlen::context
