/*
 * Parses URL text into a Url, resolving it against an optional base, and writes a Url back out
 * through href. parse_url trims the input and drops tabs and line breaks. Parser then runs a state
 * machine with one step per byte plus one final step at kEnd, and a state may move the position
 * back to reprocess bytes. Host text goes through parse_host, which sends it to IPv6 parsing, to
 * opaque-host encoding for non-special schemes, or to ICU's IDNA mapping followed by IPv4
 * detection. Each component is percent-encoded with its own EncodeSet.
 */
#include "common/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>

namespace vorlen {
namespace {

// at() returns this past either end of the input. Bytes are read as unsigned char, so no real byte
// can equal it.
constexpr int kEnd = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only ASCII letters change, so bytes above 0x7F pass through untouched and no locale is involved.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The caller must pass a hex digit. Letters are lowercased first, so 'C' and 'c' both give 12.
int hex_value(int c) {
    if (is_digit(c)) return c - '0';
    return lower(static_cast<char>(c)) - 'a' + 10;
}

// The returned port is used in two ways: its presence marks a scheme as special, and a written
// port equal to it is dropped.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// "file" counts as special even though it has no default port.
bool special_scheme(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

// Percent-encode sets, each a superset of the one before.
enum class EncodeSet { c0, fragment, query, special_query, path, userinfo };

// Every byte outside printable ASCII (0x20 to 0x7E) is encoded in every set. special_query, path
// and userinfo call this function again to take in the characters of the set they extend.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::c0: return false;
        case EncodeSet::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::special_query: return in_set(c, EncodeSet::query) || c == '\'';
        case EncodeSet::path: return in_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::userinfo:
            // The range '[' to '^' covers '[', '\', ']' and '^'.
            return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    // This is reached only for a value outside the listed enumerators, which then counts as in the
    // set.
    return true;
}

// Writes two uppercase hex digits. For example, a space in the path set becomes "%20" and the byte
// 0xE9 becomes "%E9".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    if (!in_set(c, set)) {
        out += static_cast<char>(c);
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// A '%' not followed by two hex digits stays literal. So "%41b" gives "Ab", while "%4" and "%zz"
// are kept as they are.
std::string percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

bool forbidden_host_char(unsigned char c) {
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

// Domains also refuse every C0 control, '%' and 0x7F, beyond the bytes refused for opaque hosts.
bool forbidden_domain_char(unsigned char c) { return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// One IPv4 part: decimal, "0x" hex or leading-zero octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    // An empty part is not a number. A bare "0x" or "00" reads as 0, "0x1A" gives 26, "017" is
    // octal 15, and "09" fails because 9 is not an octal digit.
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char ch : part) {
        int digit;
        if (radix == 16 && is_hex(ch))
            digit = hex_value(ch);
        else if (radix == 10 && is_digit(ch))
            digit = ch - '0';
        else if (radix == 8 && ch >= '0' && ch <= '7')
            digit = ch - '0';
        else
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // Capping at 2^40 stops uint64 overflow on long digit strings. A capped value still fails
        // the later range checks, since no part may reach 2^32.
        if (value > (1ULL << 40)) value = 1ULL << 40;  // far past any valid part; stays out of range
    }
    return value;
}

// Always returns at least one part. A trailing dot yields an empty last part, "a..b" gives "a", ""
// and "b", and "" gives one empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a domain is an IPv4 address, ignoring one trailing dot. "example.1" and
// "1.2.3.4." give true, "foo.0x" gives true (ipv4_number reads "0x" as 0), and "foo.bar" gives
// false.
bool ends_in_a_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        // Only the empty host splits into a single empty part.
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); })) return true;
    return ipv4_number(last).has_value();
}

Expected<std::string> parse_ipv4(std::string_view host) {
    const Error invalid("invalid IPv4 address");
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return invalid;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return invalid;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return invalid;
    // With n numbers, the last must be below 256^(5-n). A single number may therefore use all 32
    // bits.
    if (numbers.back() >= (1ULL << (8 * (5 - numbers.size())))) return invalid;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>((address >> 24) & 255),
                  static_cast<unsigned>((address >> 16) & 255), static_cast<unsigned>((address >> 8) & 255),
                  static_cast<unsigned>(address & 255));
    return std::string(text);
}

// Fills eight 16-bit pieces from left to right. `compress` records the piece index just after
// "::", and the pieces parsed after it are moved to the end once parsing is done.
Expected<std::string> parse_ipv6(std::string_view in) {
    const Error invalid("invalid IPv6 address");
    std::array<std::uint16_t, 8> pieces{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEnd; };
    // A leading "::" consumes both colons and leaves piece 0 as zero, so compress becomes 1.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return invalid;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != kEnd) {
        // A ninth piece makes the address invalid.
        if (piece == 8) return invalid;
        // A colon here is the second of "::", because a piece's separating colon was already
        // consumed after the piece before it. A second "::" is invalid.
        if (at(p) == ':') {
            if (compress != -1) return invalid;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        // A piece has at most four hex digits. A fifth digit then fails below, because the next
        // byte is neither ':' nor the end.
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        // Embedded IPv4: the digits just read were decimal, so the position is rewound over them.
        // Two pieces must still be free.
        if (at(p) == '.') {
            if (length == 0) return invalid;
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return invalid;
            int numbers_seen = 0;
            while (at(p) != kEnd) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return invalid;
                }
                if (!is_digit(at(p))) return invalid;
                while (is_digit(at(p))) {
                    int number = at(p) - '0';
                    // A number starting with 0 and followed by another digit is rejected, so "01"
                    // is invalid.
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return invalid;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return invalid;
                    ++p;
                }
                pieces[static_cast<std::size_t>(piece)] =
                    static_cast<std::uint16_t>(pieces[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return invalid;
            break;
        }
        // A trailing single colon, as in "1:", is invalid.
        if (at(p) == ':') {
            ++p;
            if (at(p) == kEnd) return invalid;
        } else if (at(p) != kEnd) {
            return invalid;
        }
        pieces[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        // Example "1::2": piece 0 is 1, compress is 1, piece 1 is 2 and piece ends at 2. One swap
        // exchanges pieces 7 and 1, giving 1,0,0,0,0,0,0,2.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(pieces[static_cast<std::size_t>(piece)], pieces[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::" exactly eight pieces are needed.
        return invalid;
    }

    // Serialise, folding the first longest run of two or more zero pieces.
    int best_start = -1, best_length = 1;
    // best_length starts at 1, so only runs of two or more zero pieces fold. The strict '>' keeps
    // the first of equally long runs.
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && pieces[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    // After the folded run's "::", zero pieces are skipped until the first non-zero piece. So
    // 1,0,0,0,0,0,0,2 prints "[1::2]" and an all-zero address prints "[::]".
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && pieces[static_cast<std::size_t>(i)] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char text[8];
        // Lowercase hex with no leading zeros, so a piece of 0x00ab prints "ab".
        std::snprintf(text, sizeof text, "%x", pieces[static_cast<std::size_t>(i)]);
        out += text;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// Lets a unique_ptr close the ICU converter on every return path.
struct IdnaDeleter {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Maps a domain through ICU's UTS #46 processing to its ASCII form, opening a fresh converter on
// each call. The first attempt uses a buffer four times the input size plus 64 bytes.
Expected<std::string> domain_to_ascii(const std::string& domain) {
    UErrorCode status = U_ZERO_ERROR;
    // Nontransitional processing with bidi and joiner checks, without the
    // STD3 rules, as browsers do.
    std::unique_ptr<UIDNA, IdnaDeleter> idna(uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status));
    if (U_FAILURE(status)) return Error("invalid international domain name");
    // Bounds the input length before it is passed to ICU as int32_t.
    if (domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4))
        return Error("invalid international domain name");
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &status);
    // On overflow, ICU reports the length it needs, so the second call gets a buffer of exactly
    // that size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(length), '\0');
        info = UIDNA_INFO_INITIALIZER;
        length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                        length, &info, &status);
    }
    if (U_FAILURE(status)) return Error("invalid international domain name");
    // Hyphen placement and DNS lengths are not checked by browsers.
    const uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                             UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    // Any error bit outside the ignored set rejects the name, for example a failed bidi or joiner
    // check.
    if ((info.errors & ~ignored) != 0) return Error("invalid international domain name");
    out.resize(static_cast<std::size_t>(length));
    // A name that maps to nothing is rejected.
    if (out.empty()) return Error("invalid international domain name");
    return out;
}

// Bracketed text is parsed as IPv6 with the brackets removed. Non-special schemes get an opaque
// host with C0 controls encoded. Special schemes are percent-decoded, mapped by IDNA, checked for
// forbidden characters and, if the last label is numeric, parsed as IPv4.
Expected<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here, because its last byte is not ']'.
        if (input.back() != ']') return Error("invalid IPv6 address");
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        std::string out;
        for (unsigned char c : input) {
            if (forbidden_host_char(c) && c != '%') return Error("invalid domain character");
            append_encoded(out, c, EncodeSet::c0);
        }
        return out;
    }
    std::string domain = percent_decode(input);
    VORLEN_TRY_ASSIGN(ascii, domain_to_ascii(domain));
    for (unsigned char c : ascii)
        if (forbidden_domain_char(c)) return Error("invalid domain character");
    // For example, "example.123" ends in a number, so it fails as "invalid IPv4 address".
    if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

// Matches "." and its percent-encoded forms in either case.
bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool double_dot(std::string_view s) {
    if (s == "..") return true;
    // Four-byte candidates are lowercased so ".%2E" and "%2E." match too.
    if (s.size() == 4 && (s.starts_with(".%2") || s.starts_with("%2"))) {
        std::string l(s);
        for (auto& c : l) c = lower(c);
        return l == ".%2e" || l == "%2e.";
    }
    if (s.size() == 6) {
        std::string l(s);
        for (auto& c : l) c = lower(c);
        return l == "%2e%2e";
    }
    return false;
}

enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// One Parser handles one parse. Its fields carry the state, the pending buffer and the userinfo
// flags from one step to the next.
class Parser {
public:
    Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

    // step sees every position from 0 through the input size. Position size reads as kEnd, so each
    // run gets at least one end step.
    Expected<Url> run() {
        // As in the standard, a state may step the pointer back, even from
        // the end, so the end is tested after each step.
        for (p_ = 0;; ++p_) {
            VORLEN_TRY(step(at(p_)));
            if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
        }
        return std::move(url_);
    }

private:
    int at(std::ptrdiff_t i) const {
        return i >= 0 && static_cast<std::size_t>(i) < in_.size()
                   ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])
                   : kEnd;
    }
    // The bytes after the current position; empty at the end or past it.
    std::string_view remaining() const {
        auto next = static_cast<std::size_t>(p_ + 1);
        return next < in_.size() ? std::string_view(in_).substr(next) : std::string_view();
    }
    bool special() const { return special_scheme(url_.scheme); }
    // Popping an empty path does nothing, so ".." at the root stays there: "/../a" gives the
    // single segment "a".
    void shorten_path() {
        if (!url_.path.empty()) url_.path.pop_back();
    }
    // A backslash ends the authority only for special schemes.
    bool ends_authority(int c) const {
        return c == kEnd || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
    }
    // The caller must have a base, since relative states are reached only after no_scheme has
    // checked base_.
    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }
    // '?' starts the query and '#' the fragment; any other code point is
    // left to the caller.
    bool begin_query_or_fragment(int c) {
        if (c == '?') {
            url_.query = "";
            state_ = State::query;
            return true;
        }
        if (c == '#') {
            url_.fragment = "";
            state_ = State::fragment;
            return true;
        }
        return false;
    }
    // A relative reference without a path of its own: it keeps the base's
    // path and query until its own query, fragment or path segment begins.
    void continue_from_base_path(int c) {
        url_.path = base_->path;
        url_.query = base_->query;
        if (!begin_query_or_fragment(c) && c != kEnd) {
            url_.query.reset();
            shorten_path();
            state_ = State::path;
            // Steps back so the current byte is read again as the segment's first byte.
            --p_;
        }
    }

    // Handles one byte, or kEnd. It may change state_ and move p_, and an error ends run at once.
    Expected<void> step(int c) {
        switch (state_) {
            case State::scheme_start:
                // A first byte that is not a letter means there is no scheme. That byte is then
                // reread in no_scheme.
                if (is_alpha(c)) {
                    buffer_ += lower(static_cast<char>(c));
                    state_ = State::scheme;
                } else {
                    state_ = State::no_scheme;
                    --p_;
                }
                return success();

            case State::scheme:
                if (c != kEnd && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
                    buffer_ += lower(static_cast<char>(c));
                } else if (c == ':') {
                    url_.scheme = std::move(buffer_);
                    buffer_.clear();
                    // Choosing the next state: "file" has its own states. A special scheme equal
                    // to the base's may still be relative, as in "http:foo". Non-special text
                    // followed by '/' may have an authority. Anything else, such as "mailto:x",
                    // gets an opaque path.
                    if (url_.scheme == "file") {
                        state_ = State::file;
                    } else if (special() && base_ && base_->scheme == url_.scheme) {
                        state_ = State::special_relative_or_authority;
                    } else if (special()) {
                        state_ = State::special_authority_slashes;
                    } else if (remaining().starts_with('/')) {
                        state_ = State::path_or_authority;
                        // Consumes the '/' that remaining() saw, so path_or_authority looks at the
                        // byte after it.
                        ++p_;
                    } else {
                        url_.opaque_path = "";
                        state_ = State::opaque_path;
                    }
                } else {
                    // No ':' came, as in "foo/bar". The scheme buffer is dropped and parsing
                    // restarts at byte 0, because the loop's increment turns -1 into 0.
                    buffer_.clear();
                    state_ = State::no_scheme;
                    p_ = -1;
                }
                return success();

            case State::no_scheme:
                if (!base_) return Error("relative URL without a base");
                // A base with an opaque path accepts only a fragment. With base "mailto:x", the
                // input "#y" gives "mailto:x#y".
                if (base_->opaque_path && c != '#') return Error("relative URL with a cannot-be-a-base base");
                if (base_->opaque_path) {
                    url_.scheme = base_->scheme;
                    url_.opaque_path = base_->opaque_path;
                    url_.query = base_->query;
                    url_.fragment = "";
                    state_ = State::fragment;
                } else {
                    state_ = base_->scheme == "file" ? State::file : State::relative;
                    --p_;
                }
                return success();

            case State::special_relative_or_authority:
                // A following "//" means the input carries its own authority. Otherwise the byte
                // is reread as relative.
                if (c == '/' && remaining().starts_with('/')) {
                    state_ = State::special_authority_ignore_slashes;
                    ++p_;
                } else {
                    state_ = State::relative;
                    --p_;
                }
                return success();

            case State::path_or_authority:
                if (c == '/') {
                    state_ = State::authority;
                } else {
                    state_ = State::path;
                    --p_;
                }
                return success();

            // The scheme comes from the base. Without a leading slash, the authority, path and
            // query are inherited as well.
            case State::relative:
                url_.scheme = base_->scheme;
                if (c == '/' || (special() && c == '\\')) {
                    state_ = State::relative_slash;
                } else {
                    copy_authority_from_base();
                    continue_from_base_path(c);
                }
                return success();

            case State::relative_slash:
                // A second slash starts a new authority, and special schemes then skip any further
                // slashes. A single slash keeps the base's authority but starts a new path: "/x"
                // gives path x on the base host.
                if (special() && (c == '/' || c == '\\')) {
                    state_ = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state_ = State::authority;
                } else {
                    copy_authority_from_base();
                    state_ = State::path;
                    --p_;
                }
                return success();

            case State::special_authority_slashes:
                state_ = State::special_authority_ignore_slashes;
                // With or without "//", authority parsing follows, so "http:example.com" still
                // gets the host example.com.
                if (c == '/' && remaining().starts_with('/'))
                    ++p_;
                else
                    --p_;
                return success();

            // Skips any run of '/' and '\'.
            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state_ = State::authority;
                    --p_;
                }
                return success();

            case State::authority:
                if (c == '@') {
                    // A later '@' keeps the earlier one as userinfo text. "a@b@c" gives username
                    // "a%40b" and host "c", because '%' is not in the userinfo set.
                    if (at_sign_seen_) buffer_.insert(0, "%40");
                    at_sign_seen_ = true;
                    for (unsigned char b : buffer_) {
                        // Only the first ':' splits username from password, so "u:p@h" gives
                        // username "u" and password "p".
                        if (b == ':' && !password_token_seen_) {
                            password_token_seen_ = true;
                            continue;
                        }
                        append_encoded(password_token_seen_ ? url_.password : url_.username, b, EncodeSet::userinfo);
                    }
                    buffer_.clear();
                } else if (ends_authority(c)) {
                    if (at_sign_seen_ && buffer_.empty()) return Error("empty host");
                    // Moves back to the first buffered byte, because the loop's increment adds
                    // one. The bytes after the last '@' are then reparsed as the host.
                    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
                    buffer_.clear();
                    state_ = State::host;
                } else {
                    buffer_ += static_cast<char>(c);
                }
                return success();

            case State::host:
                // Inside brackets a ':' belongs to the IPv6 address, so it cannot start a port.
                if (c == ':' && !inside_brackets_) {
                    if (buffer_.empty()) return Error("empty host");
                    VORLEN_TRY_ASSIGN(host, parse_host(buffer_, special()));
                    url_.host = std::move(host);
                    buffer_.clear();
                    state_ = State::port;
                } else if (ends_authority(c)) {
                    --p_;
                    if (special() && buffer_.empty()) return Error("empty host");
                    VORLEN_TRY_ASSIGN(host, parse_host(buffer_, special()));
                    url_.host = std::move(host);
                    buffer_.clear();
                    state_ = State::path_start;
                } else {
                    if (c == '[') inside_brackets_ = true;
                    if (c == ']') inside_brackets_ = false;
                    buffer_ += static_cast<char>(c);
                }
                return success();

            case State::port:
                if (is_digit(c)) {
                    buffer_ += static_cast<char>(c);
                } else if (ends_authority(c)) {
                    if (!buffer_.empty()) {
                        std::uint32_t value = 0;
                        for (char d : buffer_) {
                            value = value * 10 + static_cast<std::uint32_t>(d - '0');
                            if (value > 65535) return Error("invalid port number");
                        }
                        if (default_port(url_.scheme) == value)
                            url_.port.reset();
                        else
                            url_.port = static_cast<std::uint16_t>(value);
                        buffer_.clear();
                    }
                    state_ = State::path_start;
                    --p_;
                } else {
                    // A non-digit inside the port, as in "h:8a", is an error.
                    return Error("invalid port number");
                }
                return success();

            // The host starts out empty. A slash leads to file_slash. With a file base, the host
            // and path are inherited. Otherwise the byte begins a path.
            case State::file:
                url_.scheme = "file";
                url_.host = "";
                if (c == '/' || c == '\\') {
                    state_ = State::file_slash;
                } else if (base_ && base_->scheme == "file") {
                    url_.host = base_->host;
                    continue_from_base_path(c);
                } else {
                    state_ = State::path;
                    --p_;
                }
                return success();

            case State::file_slash:
                // "//" introduces a host. A single slash keeps the base's host but not its path.
                if (c == '/' || c == '\\') {
                    state_ = State::file_host;
                } else {
                    if (base_ && base_->scheme == "file") url_.host = base_->host;
                    state_ = State::path;
                    --p_;
                }
                return success();

            case State::file_host:
                if (c == kEnd || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p_;
                    if (buffer_.empty()) {
                        url_.host = "";
                    } else {
                        VORLEN_TRY_ASSIGN(host, parse_host(buffer_, true));
                        url_.host = host == "localhost" ? "" : std::move(host);
                        buffer_.clear();
                    }
                    state_ = State::path_start;
                } else {
                    buffer_ += static_cast<char>(c);
                }
                return success();

            case State::path_start:
                // One leading slash is consumed. For special schemes a backslash counts as well.
                // Non-special schemes may start a query or fragment here, and at the end they keep
                // an empty path.
                if (special()) {
                    state_ = State::path;
                    if (c != '/' && c != '\\') --p_;
                } else if (!begin_query_or_fragment(c) && c != kEnd) {
                    state_ = State::path;
                    if (c != '/') --p_;
                }
                return success();

            case State::path: {
                const bool slash = c == '/' || (special() && c == '\\');
                if (c == kEnd || slash || c == '?' || c == '#') {
                    // ".." and "." that end the path add an empty segment, so "/a/b/.." gives a
                    // and "" and serialises as "/a/".
                    if (double_dot(buffer_)) {
                        shorten_path();
                        if (!slash) url_.path.emplace_back();
                    } else if (single_dot(buffer_)) {
                        if (!slash) url_.path.emplace_back();
                    } else {
                        url_.path.push_back(buffer_);
                    }
                    buffer_.clear();
                    // A slash or the end leaves the state at path. '?' and '#' switch to query or
                    // fragment.
                    begin_query_or_fragment(c);
                } else {
                    append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
                }
                return success();
            }

            case State::opaque_path:
                if (!begin_query_or_fragment(c) && c != kEnd) {
                    // Opaque paths encode only C0 controls and non-ASCII bytes.
                    append_encoded(*url_.opaque_path, static_cast<unsigned char>(c), EncodeSet::c0);
                }
                return success();

            case State::query:
                if (c == '#' || c == kEnd) {
                    // The query is buffered raw and encoded all at once when it ends. Special
                    // schemes also encode '\''.
                    const EncodeSet set = special() ? EncodeSet::special_query : EncodeSet::query;
                    for (unsigned char b : buffer_) append_encoded(*url_.query, b, set);
                    buffer_.clear();
                    if (c == '#') {
                        url_.fragment = "";
                        state_ = State::fragment;
                    }
                } else {
                    buffer_ += static_cast<char>(c);
                }
                return success();

            case State::fragment:
                // Fragment bytes are encoded as they arrive. kEnd adds nothing.
                if (c != kEnd) append_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
                return success();
        }
        return success();
    }

    std::string in_;
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    std::string buffer_;
    std::ptrdiff_t p_ = 0;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    // This flag stays set across later '@' signs, so "a:b@c:d@h" gives username "a" and password
    // "b%40c%3Ad".
    bool password_token_seen_ = false;
};

// Trimming removes every byte at or below the space.
bool c0_or_space(unsigned char c) { return c <= 0x20; }

}  // namespace

bool Url::is_special() const { return special_scheme(scheme); }

// Without an opaque path, each segment is written after a '/', so an empty path writes nothing.
std::string Url::path_text() const {
    if (opaque_path) return *opaque_path;
    std::string out;
    for (const auto& segment : path) out += "/" + segment;
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // Userinfo is written only when a part is non-empty. The ':' is written only with a
        // password.
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) {
            out += ':';
            out += std::to_string(*port);
        }
    } else if (!opaque_path && path.size() > 1 && path.front().empty()) {
        // Without a host, a path starting with an empty segment would print "//" and read back as
        // an authority. For example, path "" then "p" prints "/.//p".
        out += "/.";
    }
    out += path_text();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

Expected<Url> parse_url(std::string_view input, const Url* base) {
    if (input.size() > std::numeric_limits<std::uint32_t>::max()) return Error("URLs more than 4 GB are not supported");
    // Leading and trailing controls and spaces go, and so do tabs and line
    // breaks anywhere (a URL pasted across lines still reads as one).
    while (!input.empty() && c0_or_space(static_cast<unsigned char>(input.front()))) input.remove_prefix(1);
    while (!input.empty() && c0_or_space(static_cast<unsigned char>(input.back()))) input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    // Tabs and line breaks are removed everywhere, not only at the ends.
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    return Parser(std::move(cleaned), base).run();
}

}  // namespace vorlen
