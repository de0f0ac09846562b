#pragma once

// The byte-level half of the strict JSON reader: a cursor over one UTF-8
// document that knows the grammar (RFC 8259), the nesting limit and the exact
// error texts with their positions. Typed readers (common/json_reader.h)
// drive it; reading is one pass, straight into records, so the first error in
// document order is the one reported.
//
// Every reading call returns false once an error is recorded; the first
// error is kept and nothing is read after it. Positions follow one rule: the
// line counts from 1 and the column counts the bytes of that line up to and
// including the last byte the cursor consumed (or, for errors "at the peeked
// byte", up to and including that byte).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vorlen::json {

// A number as the grammar produced it: a non-negative integer, a negative
// integer that fits 64 bits, or anything else as a double.
struct Number {
    enum class Kind { unsigned_integer, negative_integer, floating } kind = Kind::unsigned_integer;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
};

// Outcome of asking whether a list or object has another entry.
enum class Next { entry, end, failed };

class Cursor {
public:
    explicit Cursor(std::string_view input) : input_(input) {}

    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    [[nodiscard]] bool failed() const { return message_.has_value(); }

    // The recorded error as "message at line L column C".
    [[nodiscard]] Error error() const;

    // Skips space, tab, line feed and carriage return; returns the next byte
    // without consuming it, or nothing at the end of the input.
    std::optional<unsigned char> skip_whitespace();
    [[nodiscard]] std::optional<unsigned char> peek() const;
    void eat() { ++index_; }

    // Records an error positioned at the last consumed byte (`fail_here`) or
    // at the next, not yet consumed byte (`fail_at_peek`). Both return false.
    bool fail_here(std::string message);
    bool fail_at_peek(std::string message);

    // The rest of a literal after its first byte was consumed ("ull" of null).
    bool parse_ident(std::string_view rest);

    // A string whose opening quote was consumed: escapes decoded, surrogate
    // pairs joined, the result checked to be UTF-8.
    bool parse_string(std::string& out);

    // A number after an optional "-" was consumed (`positive` false then).
    bool parse_number(bool positive, Number& out);

    // Skips one complete value of any kind without building it and without
    // recursion (so skipped values have no nesting limit). Strings are
    // checked for escapes and control characters, not for UTF-8.
    bool skip_value();

    // The next entry of a list opened at '[' (the bracket consumed). On
    // `entry` the cursor stands at the entry's first byte.
    Next next_element(bool& first);
    // The next key of an object opened at '{'. On `entry` the cursor stands
    // at the key's opening quote (not consumed).
    Next next_key(bool& first);
    bool parse_colon();
    // After the last wanted entry: consume the closing bracket or brace.
    bool end_list();
    bool end_object();

    // Entering a list or object at the peeked bracket; fails with the
    // nesting limit. Every successful enter is paired with a leave.
    bool enter();
    void leave() { ++remaining_depth_; }

    // After the top-level value: nothing but white space may follow.
    bool finish();

    // Fails with "invalid type: <what is there>, expected <expected>",
    // reading the offending scalar first so the position is its last byte;
    // a list or object is not entered. A byte that starts no value gives
    // "expected value" instead. Always returns false.
    bool fail_invalid_type(std::string_view expected);

    // Fails with the invalid-type message for a value already read.
    bool fail_invalid_type_of(const Number& number, std::string_view expected);

    // Maximum nesting of lists and objects.
    static constexpr int max_depth = 128;

private:
    bool parse_escape(std::string& out);
    bool parse_unicode_escape(std::string& out);
    bool decode_hex_escape(std::uint16_t& out);
    bool skip_string();
    bool skip_escape();
    bool skip_number();
    bool skip_fraction();
    bool skip_exponent();
    bool parse_fraction(bool positive, std::size_t start, bool zero_significand, Number& out);
    bool parse_exponent(bool positive, std::size_t start, bool zero_significand, Number& out);
    bool finish_float(bool positive, std::size_t start, Number& out);
    std::optional<unsigned char> next_byte();
    void record(std::string message, std::size_t at);

    std::string_view input_;
    std::size_t index_ = 0;
    int remaining_depth_ = max_depth + 1;
    std::optional<std::string> message_;
    std::size_t error_at_ = 0;
    std::vector<unsigned char> skip_frames_;
};

// Message helpers shared with the typed readers.

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::vector<std::string>& names);
// What a found value reads as in an invalid-type message.
std::string describe_number(const Number& number);
std::string describe_string(std::string_view text);
// The shortest decimal form of a double that reads back the same, written
// with a ".0" or an exponent as a floating-point value: 2.5, 7.0, 1e20, -0.0.
std::string format_float(double value);

}  // namespace vorlen::json
