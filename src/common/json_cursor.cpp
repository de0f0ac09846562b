/*
 * Reads JSON text through a byte index that callers advance value by value: they skip whitespace,
 * peek at the next byte and then call the string, number, list, object or skip step that matches
 * it. Each step returns false, or Next::failed, on an error, and record keeps only the first
 * message with its byte position, which error() turns into a line and column. enter() spends one
 * level of a nesting budget and finish() rejects text after the value. skip_value steps over a
 * whole value with its own stack, and the helpers at the end word the type errors.
 */
#include "common/json_cursor.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/utf8.h"

namespace vorlen::json {
namespace {

bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

// Gives 0 to 15 for a hex digit of either case, or -1, which decode_hex_escape reports as an
// invalid escape.
int hex_value(unsigned char b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

// Writes one to four UTF-8 bytes; parse_unicode_escape passes no surrogate half and at most
// 0x10FFFF. For example U+00E9 gives 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// ASCII bytes step by one; any other byte must start a sequence that decode_utf8 marks valid, or
// the whole text is rejected.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Sequence sequence = decode_utf8(s, i);
        if (!sequence.valid) return false;
        i += sequence.length;
    }
    return true;
}

// Skips eight bytes at a time over string content that holds no quote, no
// backslash and no control character; returns where the byte-wise scan
// must go on. `seen` collects the high bits of the skipped bytes.
std::size_t plain_run_end(const char* data, std::size_t i, std::size_t size, unsigned char& seen) {
    // Subtracting ones from a word sets the high bit of each zero byte through the borrow, and
    // masking with the inverted word drops bytes whose high bit was already set; the same with
    // 0x20 flags bytes below 0x20. A borrow can flag extra bytes only after a real hit, and any
    // hit just hands the word to the byte-wise scan in parse_string.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t high_bits = 0;
    // Only whole eight-byte words are tested; a shorter tail is left to the caller's byte loop.
    while (size - i >= 8) {
        std::uint64_t w;
        // memcpy reads the word whatever its alignment, and byte order does not matter because
        // only whether any byte matches is tested.
        std::memcpy(&w, data + i, 8);
        const std::uint64_t quote = w ^ (ones * '"');
        const std::uint64_t backslash = w ^ (ones * '\\');
        // A byte below 0x20, or a zero byte of the two XORs, sets its high bit here.
        const std::uint64_t special =
            ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w);
        if ((special & highs) != 0) break;
        // A word that breaks the loop is not merged here; the caller's byte loop adds its bytes to
        // seen one by one.
        high_bits |= w;
        i += 8;
    }
    if ((high_bits & highs) != 0) seen |= 0x80;
    return i;
}

// Parses the text of a number that the grammar already accepted, with the
// C locale whatever the process locale is (GTK sets one from the
// environment, and some use a decimal comma).
double parse_double(std::string_view text) {
    // Created once on the first call and shared by every later call.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l needs a terminated string, while the view points into the middle of the input.
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

// Digits come out most significant first with no leading zeros; zero gives "0" and 0x7f gives
// "7f".
void append_hex(std::string& out, std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char reversed[8];
    int count = 0;
    do {
        reversed[count++] = kDigits[value & 15];
        value >>= 4;
    } while (value != 0);
    while (count > 0) out.push_back(reversed[--count]);
}

}  // namespace

// ---- errors -------------------------------------------------------------

void Cursor::record(std::string message, std::size_t at) {
    // Later failures, such as those raised while callers unwind from the first one, keep the first
    // message and position.
    if (message_) return;
    message_ = std::move(message);
    // fail_at_peek may pass one past the end, so the position is clamped to the input size.
    error_at_ = at > input_.size() ? input_.size() : at;
}

// index_ equals the 1-based column of the byte just consumed, which is what error() shows.
bool Cursor::fail_here(std::string message) {
    record(std::move(message), index_);
    return false;
}

// One past the index makes error() show the 1-based column of the byte not yet consumed.
bool Cursor::fail_at_peek(std::string message) {
    record(std::move(message), index_ + 1);
    return false;
}

Error Cursor::error() const {
    const std::string_view before = input_.substr(0, error_at_);
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < line_start; ++i) {
        if (before[i] == '\n') ++line;
    }
    const std::size_t column = error_at_ - line_start;
    // With nothing recorded the message is "unknown reading error".
    return Error(message_.value_or("unknown reading error") + " at line " + std::to_string(line) + " column " +
                 std::to_string(column));
}

// ---- bytes --------------------------------------------------------------

std::optional<unsigned char> Cursor::peek() const {
    // At the end it gives nothing rather than a byte, which callers turn into their EOF messages.
    if (index_ >= input_.size()) return std::nullopt;
    return static_cast<unsigned char>(input_[index_]);
}

std::optional<unsigned char> Cursor::next_byte() {
    auto b = peek();
    if (b) ++index_;
    return b;
}

// Returns the first byte that is not one of the four JSON whitespace bytes without consuming it,
// or nothing at the end of input.
std::optional<unsigned char> Cursor::skip_whitespace() {
    while (index_ < input_.size()) {
        const char c = input_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++index_;
    }
    return std::nullopt;
}

// Callers have already stepped over the keyword's first byte; a mismatch fails just after the
// wrong byte.
bool Cursor::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        auto b = next_byte();
        if (!b) return fail_here("EOF while parsing a value");
        if (*b != static_cast<unsigned char>(expected)) return fail_here("expected ident");
    }
    return true;
}

bool Cursor::enter() {
    // The call that brings the budget to zero fails, so a budget of N admits N - 1 levels.
    if (--remaining_depth_ == 0) return fail_at_peek("recursion limit exceeded");
    return true;
}

bool Cursor::finish() {
    // A failure recorded earlier makes finish fail without a new message.
    if (failed()) return false;
    if (skip_whitespace()) return fail_at_peek("trailing characters");
    return true;
}

// ---- strings ------------------------------------------------------------

bool Cursor::decode_hex_escape(std::uint16_t& out) {
    // Too few bytes left: the index moves to the end so the EOF error points there.
    if (input_.size() - index_ < 4) {
        index_ = input_.size();
        return fail_here("EOF while parsing a string");
    }
    std::uint16_t n = 0;
    for (int k = 0; k < 4; ++k) {
        const int v = hex_value(static_cast<unsigned char>(input_[index_]));
        // The index moves before the test, so an invalid escape is reported just after the bad
        // digit.
        ++index_;
        if (v < 0) return fail_here("invalid escape");
        // For example "00e9" gives 0x00E9.
        n = static_cast<std::uint16_t>((n << 4) | v);
    }
    out = n;
    return true;
}

bool Cursor::parse_unicode_escape(std::string& out) {
    std::uint16_t n1;
    if (!decode_hex_escape(n1)) return false;
    // A trailing half with no leading half before it fails here.
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (n1 < 0xD800 || n1 > 0xDBFF) {
        append_utf8(out, n1);
        return true;
    }
    // A leading surrogate must be followed at once by the escape of its
    // trailing half.
    for (char expected : std::string_view("\\u")) {
        auto b = peek();
        if (!b) return fail_here("EOF while parsing a string");
        ++index_;
        if (*b != static_cast<unsigned char>(expected)) return fail_here("unexpected end of hex escape");
    }
    std::uint16_t n2;
    if (!decode_hex_escape(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    const std::uint32_t cp = ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
    append_utf8(out, cp);
    return true;
}

bool Cursor::parse_escape(std::string& out) {
    // Reads the byte after the backslash.
    auto b = next_byte();
    if (!b) return fail_here("EOF while parsing a string");
    switch (*b) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': return parse_unicode_escape(out);
        default: return fail_here("invalid escape");
    }
}

// Called with the index just past the opening quote. Plain runs are appended in bulk from start up
// to the byte that stops them, then that byte is handled: a quote ends the string, a backslash
// decodes one escape and starts a new run, and a raw control byte fails.
bool Cursor::parse_string(std::string& out) {
    out.clear();
    const char* const data = input_.data();
    const std::size_t size = input_.size();
    // Any byte of 0x80 or above makes the result worth a UTF-8 check; the
    // common all-ASCII text skips it.
    unsigned char seen = 0;
    std::size_t start = index_;
    while (true) {
        // Whole words are skipped first, then the byte loop finds the exact stopping byte.
        std::size_t i = plain_run_end(data, index_, size, seen);
        while (i < size) {
            const auto c = static_cast<unsigned char>(data[i]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            seen |= c;
            ++i;
        }
        index_ = i;
        // Reaching the end before a closing quote fails with the index at the end.
        if (index_ == size) return fail_here("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(data[index_]);
        // The run is appended before the escape is decoded, so escape output lands after the text
        // that preceded it.
        out.append(data + start, index_ - start);
        ++index_;
        if (c == '"') {
            // The check covers the whole output, decoded escapes included; the error points just
            // after the closing quote.
            if ((seen & 0x80) != 0 && !valid_utf8(out)) return fail_here("invalid unicode code point");
            return true;
        }
        if (c == '\\') {
            if (!parse_escape(out)) return false;
            // The next plain run starts after the escape's last byte.
            start = index_;
            continue;
        }
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

bool Cursor::skip_escape() {
    auto b = next_byte();
    if (!b) return fail_here("EOF while parsing a string");
    switch (*b) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': return true;
        case 'u': {
            // A skipped value's text is never used, so its surrogates need not pair.
            std::uint16_t ignored;
            return decode_hex_escape(ignored);
        }
        default: return fail_here("invalid escape");
    }
}

// The same stops as parse_string, without copying text or checking UTF-8, so a skipped string is
// accepted whatever its non-ASCII bytes are.
bool Cursor::skip_string() {
    while (true) {
        while (index_ < input_.size()) {
            const auto c = static_cast<unsigned char>(input_[index_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++index_;
        }
        if (index_ == input_.size()) return fail_here("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(input_[index_]);
        ++index_;
        if (c == '"') return true;
        if (c == '\\') {
            if (!skip_escape()) return false;
            continue;
        }
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// ---- numbers ------------------------------------------------------------

bool Cursor::parse_number(bool positive, Number& out) {
    // `start` includes the minus sign so the text of a float parses whole.
    const std::size_t start = positive ? index_ : index_ - 1;
    // For a negative number the minus sign is already consumed, so this is the first digit. A
    // leading zero may not be followed by another digit: "01" fails at the 1.
    auto first = next_byte();
    if (!first) return fail_here("EOF while parsing a value");
    std::uint64_t significand = 0;
    bool overflowed = false;
    if (*first == '0') {
        auto b = peek();
        if (b && is_digit(*b)) return fail_at_peek("invalid number");
    } else if (*first >= '1' && *first <= '9') {
        significand = *first - '0';
        while (true) {
            auto b = peek();
            if (!b || !is_digit(*b)) break;
            const std::uint64_t digit = *b - '0';
            // significand * 10 + digit fits exactly when significand <= (max - digit) / 10. With
            // 1844674407370955161 held, digit 5 passes and gives the maximum 18446744073709551615,
            // while digit 6 overflows.
            if (!overflowed && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                // Too long for 64 bits: the rest is read as a float.
                overflowed = true;
            }
            if (!overflowed) significand = significand * 10 + digit;
            // Digits are still consumed after the overflow so the whole text reaches strtod.
            ++index_;
        }
    } else {
        return fail_here("invalid number");
    }
    // Passed on so that a zero value with a huge exponent, such as 0e99999999999, gives zero
    // instead of out of range.
    const bool zero_significand = significand == 0;
    auto b = peek();
    if (b && *b == '.') return parse_fraction(positive, start, zero_significand, out);
    if (b && (*b == 'e' || *b == 'E')) return parse_exponent(positive, start, zero_significand, out);
    if (overflowed) return finish_float(positive, start, out);
    // Positive integers, zero included, always take the unsigned kind.
    if (positive) {
        out.kind = Number::Kind::unsigned_integer;
        out.u = significand;
    } else if (significand == 0) {
        out.kind = Number::Kind::floating;
        out.f = -0.0;
    } else if (significand <= (std::uint64_t{1} << 63)) {
        out.kind = Number::Kind::negative_integer;
        // 2^63 maps straight to the minimum, because negating it as int64 would overflow;
        // -9223372036854775808 is read this way.
        out.i = significand == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                        : -static_cast<std::int64_t>(significand);
    } else {
        // Magnitudes above 2^63 become doubles and may lose low digits.
        out.kind = Number::Kind::floating;
        out.f = -static_cast<double>(significand);
    }
    return true;
}

bool Cursor::parse_fraction(bool positive, std::size_t start, bool zero_significand, Number& out) {
    ++index_;  // '.'
    bool any_digit = false;
    while (true) {
        auto b = peek();
        if (!b || !is_digit(*b)) break;
        // The value stays zero only while every fraction digit is 0.
        if (*b != '0') zero_significand = false;
        any_digit = true;
        ++index_;
    }
    // "1." fails as an invalid number when a byte follows and as EOF at the end of input.
    if (!any_digit) {
        if (peek()) return fail_at_peek("invalid number");
        return fail_at_peek("EOF while parsing a value");
    }
    auto b = peek();
    if (b && (*b == 'e' || *b == 'E')) return parse_exponent(positive, start, zero_significand, out);
    return finish_float(positive, start, out);
}

bool Cursor::parse_exponent(bool positive, std::size_t start, bool zero_significand, Number& out) {
    ++index_;  // 'e' or 'E'
    bool positive_exponent = true;
    auto sign = peek();
    if (sign && (*sign == '+' || *sign == '-')) {
        positive_exponent = *sign == '+';
        ++index_;
    }
    auto first = next_byte();
    if (!first) return fail_here("EOF while parsing a value");
    if (!is_digit(*first)) return fail_here("invalid number");
    std::int32_t exponent = *first - '0';
    while (true) {
        auto b = peek();
        if (!b || !is_digit(*b)) break;
        ++index_;
        const int digit = *b - '0';
        // The same overflow test as for the significand: with 214748364 held, digit 7 still fits
        // and digit 8 overflows.
        if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
            // An exponent beyond 32 bits: infinite unless the value is zero
            // or the exponent negative, which give zero.
            if (!zero_significand && positive_exponent) return fail_here("number out of range");
            // The remaining digits are consumed so the index ends after the number.
            while (true) {
                auto d = peek();
                if (!d || !is_digit(*d)) break;
                ++index_;
            }
            out.kind = Number::Kind::floating;
            // The sign comes from the number, so "-1e-99999999999" gives -0.0.
            out.f = positive ? 0.0 : -0.0;
            return true;
        }
        exponent = exponent * 10 + digit;
    }
    // Exponents that fit in 32 bits are left to strtod, which may still overflow to infinity;
    // finish_float rejects that.
    return finish_float(positive, start, out);
}

bool Cursor::finish_float(bool positive, std::size_t start, Number& out) {
    (void)positive;
    // The text runs from start, minus sign included, so the sign comes out of strtod and positive
    // goes unused. "1e400" gives infinity and fails, while underflow to zero is accepted.
    const double value = parse_double(input_.substr(start, index_ - start));
    if (std::isinf(value)) return fail_here("number out of range");
    out.kind = Number::Kind::floating;
    out.f = value;
    return true;
}

// The same grammar as parse_exponent without building a value, so a skipped number is never out of
// range.
bool Cursor::skip_exponent() {
    ++index_;  // 'e' or 'E'
    auto sign = peek();
    if (sign && (*sign == '+' || *sign == '-')) ++index_;
    auto first = next_byte();
    if (!first || !is_digit(*first)) return fail_here("invalid number");
    while (peek() && is_digit(*peek())) ++index_;
    return true;
}

bool Cursor::skip_fraction() {
    ++index_;  // '.'
    bool any_digit = false;
    while (peek() && is_digit(*peek())) {
        ++index_;
        any_digit = true;
    }
    // At the end of input this also reports "invalid number", where parse_fraction reports EOF.
    if (!any_digit) return fail_at_peek("invalid number");
    auto b = peek();
    if (b && (*b == 'e' || *b == 'E')) return skip_exponent();
    return true;
}

// Called with the index at the first digit, after any minus sign; "-" followed by a non-digit
// fails here.
bool Cursor::skip_number() {
    auto first = next_byte();
    if (first && *first == '0') {
        auto b = peek();
        if (b && is_digit(*b)) return fail_at_peek("invalid number");
    } else if (first && *first >= '1' && *first <= '9') {
        while (peek() && is_digit(*peek())) ++index_;
    } else {
        return fail_here("invalid number");
    }
    auto b = peek();
    if (b && *b == '.') return skip_fraction();
    if (b && (*b == 'e' || *b == 'E')) return skip_exponent();
    return true;
}

// ---- skipping -----------------------------------------------------------

bool Cursor::skip_value() {
    // An explicit stack of open brackets instead of recursion.
    skip_frames_.clear();
    // Holds the bracket whose next value this pass reads; skip_frames_ holds the brackets outside
    // it, innermost last.
    std::optional<unsigned char> enclosing;
    while (true) {
        auto b = skip_whitespace();
        if (!b) return fail_at_peek("EOF while parsing a value");
        std::optional<unsigned char> opened;
        // A scalar is consumed whole; an opening bracket is only consumed, recorded in opened, and
        // the current enclosing bracket is pushed outward.
        switch (*b) {
            case 'n':
                ++index_;
                if (!parse_ident("ull")) return false;
                break;
            case 't':
                ++index_;
                if (!parse_ident("rue")) return false;
                break;
            case 'f':
                ++index_;
                if (!parse_ident("alse")) return false;
                break;
            case '-':
                ++index_;
                if (!skip_number()) return false;
                break;
            case '"':
                ++index_;
                if (!skip_string()) return false;
                break;
            case '[':
            case '{':
                if (enclosing) skip_frames_.push_back(*enclosing);
                enclosing.reset();
                ++index_;
                opened = *b;
                break;
            default:
                if (is_digit(*b)) {
                    if (!skip_number()) return false;
                    break;
                }
                return fail_at_peek("expected value");
        }

        // A bracket just opened may close at once but takes no comma; a value finished inside a
        // bracket expects a comma or that bracket's closer; with no bracket at all a top-level
        // scalar is complete.
        bool accept_comma;
        unsigned char frame;
        if (opened) {
            accept_comma = false;
            frame = *opened;
        } else if (enclosing) {
            accept_comma = true;
            frame = *enclosing;
            enclosing.reset();
        } else if (!skip_frames_.empty()) {
            accept_comma = true;
            frame = skip_frames_.back();
            skip_frames_.pop_back();
        } else {
            return true;
        }

        // Close as many brackets as follow; stop before the next value.
        bool done = false;
        // For "[[1]]" after the 1, the first ']' closes the inner list and pops the outer one, and
        // the second closes it with the stack empty, ending the skip.
        while (true) {
            auto c = skip_whitespace();
            if (!c) return fail_at_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            if (*c == ',' && accept_comma) {
                ++index_;
                break;
            }
            const bool closes = (*c == ']' && frame == '[') || (*c == '}' && frame == '{');
            // A byte that neither closes nor is an accepted comma may appear only right after an
            // opening bracket, where it starts the first entry.
            if (!closes) {
                if (accept_comma) return fail_at_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
                break;
            }
            ++index_;
            if (skip_frames_.empty()) {
                done = true;
                break;
            }
            frame = skip_frames_.back();
            skip_frames_.pop_back();
            accept_comma = true;
        }
        if (done) return true;

        // In an object each value follows a string key and a colon, read here before the next pass
        // reads the value.
        if (frame == '{') {
            auto k = skip_whitespace();
            if (!k) return fail_at_peek("EOF while parsing an object");
            if (*k != '"') return fail_at_peek("key must be a string");
            ++index_;
            if (!skip_string()) return false;
            if (!parse_colon()) return false;
        }
        // The bracket becomes enclosing again so the next pass knows where the value it reads
        // belongs.
        enclosing = frame;
    }
}

// ---- lists and objects --------------------------------------------------

Next Cursor::next_element(bool& first) {
    // The caller sets first to true before the list. A ']' is not consumed here; end_list is the
    // method that consumes it.
    auto b = skip_whitespace();
    if (!b) {
        fail_at_peek("EOF while parsing a list");
        return Next::failed;
    }
    if (*b == ']') return Next::end;
    // The first entry needs no comma; a stray comma there is left for the value reader to reject.
    if (first) {
        first = false;
        return Next::entry;
    }
    if (*b != ',') {
        fail_at_peek("expected `,` or `]`");
        return Next::failed;
    }
    ++index_;
    auto c = skip_whitespace();
    if (!c) {
        fail_at_peek("EOF while parsing a value");
        return Next::failed;
    }
    // For "[1,]" the comma is consumed and the ']' after it fails as a trailing comma.
    if (*c == ']') {
        fail_at_peek("trailing comma");
        return Next::failed;
    }
    return Next::entry;
}

Next Cursor::next_key(bool& first) {
    // On entry the opening quote of the key is not consumed, so the caller reads the key next;
    // "{,"a":1}" fails because the first entry must be a key.
    auto b = skip_whitespace();
    if (!b) {
        fail_at_peek("EOF while parsing an object");
        return Next::failed;
    }
    if (*b == '}') return Next::end;
    if (*b == ',' && !first) {
        ++index_;
        b = skip_whitespace();
    } else if (first) {
        first = false;
    } else {
        fail_at_peek("expected `,` or `}`");
        return Next::failed;
    }
    if (!b) {
        fail_at_peek("EOF while parsing a value");
        return Next::failed;
    }
    if (*b == '"') return Next::entry;
    fail_at_peek(*b == '}' ? "trailing comma" : "key must be a string");
    return Next::failed;
}

bool Cursor::parse_colon() {
    auto b = skip_whitespace();
    if (!b) return fail_at_peek("EOF while parsing an object");
    if (*b != ':') return fail_at_peek("expected `:`");
    ++index_;
    return true;
}

// Consumes a ']'; a ',' followed by ']' reports a trailing comma and anything else trailing
// characters.
bool Cursor::end_list() {
    auto b = skip_whitespace();
    if (!b) return fail_at_peek("EOF while parsing a list");
    if (*b == ']') {
        ++index_;
        return true;
    }
    if (*b == ',') {
        ++index_;
        auto c = skip_whitespace();
        return fail_at_peek(c && *c == ']' ? "trailing comma" : "trailing characters");
    }
    return fail_at_peek("trailing characters");
}

bool Cursor::end_object() {
    auto b = skip_whitespace();
    if (!b) return fail_at_peek("EOF while parsing an object");
    if (*b == '}') {
        ++index_;
        return true;
    }
    return fail_at_peek(*b == ',' ? "trailing comma" : "trailing characters");
}

// ---- invalid types ------------------------------------------------------

bool Cursor::fail_invalid_type(std::string_view expected) {
    // The offending value is read so the message can name it: strings and numbers are parsed whole
    // to show their text, while brackets are only named and not consumed. At the end of input the
    // default branch reports "expected value".
    auto b = peek();
    std::string found;
    switch (b.value_or(0)) {
        case 'n':
            ++index_;
            if (!parse_ident("ull")) return false;
            found = "null";
            break;
        case 't':
            ++index_;
            if (!parse_ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            ++index_;
            if (!parse_ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '-': {
            ++index_;
            Number n;
            if (!parse_number(false, n)) return false;
            found = describe_number(n);
            break;
        }
        case '"': {
            ++index_;
            std::string text;
            if (!parse_string(text)) return false;
            found = describe_string(text);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (b && is_digit(*b)) {
                Number n;
                if (!parse_number(true, n)) return false;
                found = describe_number(n);
                break;
            }
            return fail_at_peek("expected value");
    }
    // The position is just after the value that was read; a malformed value has already recorded
    // its own error, which record keeps.
    return fail_here("invalid type: " + found + ", expected " + std::string(expected));
}

bool Cursor::fail_invalid_type_of(const Number& number, std::string_view expected) {
    return fail_here("invalid type: " + describe_number(number) + ", expected " + std::string(expected));
}

// ---- message helpers ----------------------------------------------------

std::string one_of(const std::vector<std::string>& names) {
    // {"a"} gives "`a`", {"a", "b"} gives "`a` or `b`", and three names give "one of `a`, `b`,
    // `c`"; an empty list gives just "one of ".
    std::string out;
    if (names.size() == 1) return "`" + names[0] + "`";
    if (names.size() == 2) return "`" + names[0] + "` or `" + names[1] + "`";
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += "`" + names[i] + "`";
    }
    return out;
}

std::string describe_number(const Number& number) {
    switch (number.kind) {
        case Number::Kind::unsigned_integer: return "integer `" + std::to_string(number.u) + "`";
        case Number::Kind::negative_integer: return "integer `" + std::to_string(number.i) + "`";
        case Number::Kind::floating: break;
    }
    return "floating point `" + format_float(number.f) + "`";
}

std::string describe_string(std::string_view text) {
    // Quoted with the escapes of a debug listing, so control characters and
    // quotes in the offending text stay visible and unambiguous.
    std::string out = "string \"";
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Sequence sequence = decode_utf8(text, i);
        // An ill-formed byte shows as U+FFFD, one per byte.
        const std::uint32_t cp = sequence.valid ? std::uint32_t(sequence.code_point) : 0xFFFD;
        const std::size_t len = sequence.valid ? sequence.length : 1;
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    out += "\\u{";
                    append_hex(out, cp);
                    out += "}";
                } else {
                    out.append(text.substr(i, len));
                }
        }
        i += len;
    }
    out += "\"";
    return out;
}

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out;
    if (std::signbit(value)) {
        out = "-";
        value = -value;
    }
    if (value == 0.0) return out + "0.0";

    // Shortest round-trip digits and the decimal exponent, then laid out
    // plainly for moderate magnitudes and with an exponent otherwise.
    char buf[64];
    // std::to_chars in scientific form without a precision gives the shortest digits that read
    // back as the same double.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    int exp10 = 0;
    // The '+' is skipped because std::from_chars accepts a leading '-' but not '+'.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // 10^(kk-1) <= value < 10^kk
    const int k = kk - length;

    // 100 gives digits "1" with kk 3 and k 2, so "100.0".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += ".";
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) {
            out += ".";
            out += digits.substr(1);
        }
        out += "e" + std::to_string(kk - 1);
    }
    return out;
}

}  // namespace vorlen::json
