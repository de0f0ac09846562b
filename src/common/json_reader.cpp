/*
 * Reads the three scalar kinds that need no template: strings, booleans and unsigned integers up
 * to a given maximum. Each one skips white space and reports "EOF while parsing a value" when the
 * input ends. It then picks a path from the first byte and leaves grammar, positions and error
 * texts to the Cursor.
 */
#include "common/json_reader.h"

namespace vorlen::json {

bool String::read(Cursor& c, std::string& out) const {
    auto b = c.skip_whitespace();
    if (!b) return c.fail_at_peek("EOF while parsing a value");
    // Any other first byte goes to fail_invalid_type, which reads the offending scalar first, so
    // the error points at that scalar's last byte.
    if (*b != '"') return c.fail_invalid_type("a string");
    c.eat();
    return c.parse_string(out);
}

bool Bool::read(Cursor& c, bool& out) const {
    auto b = c.skip_whitespace();
    if (!b) return c.fail_at_peek("EOF while parsing a value");
    // `out` is set before the rest of the literal is checked, so a failed "tru" still leaves true
    // in `out` next to the false result.
    if (*b == 't') {
        c.eat();
        out = true;
        return c.parse_ident("rue");
    }
    if (*b == 'f') {
        c.eat();
        out = false;
        return c.parse_ident("alse");
    }
    return c.fail_invalid_type("a boolean");
}

bool read_unsigned(Cursor& c, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
    auto b = c.skip_whitespace();
    if (!b) return c.fail_at_peek("EOF while parsing a value");
    Number n;
    // The sign is consumed here, but a leading digit is not, because parse_number starts at the
    // first digit.
    if (*b == '-') {
        c.eat();
        if (!c.parse_number(false, n)) return false;
    } else if (*b >= '0' && *b <= '9') {
        if (!c.parse_number(true, n)) return false;
    } else {
        return c.fail_invalid_type(expected);
    }
    switch (n.kind) {
        case Number::Kind::unsigned_integer:
            // This uses fail_here, so the position is the number's last byte. For example, 300
            // read as a u8 (max 255) gives "invalid value: ..., expected u8".
            if (n.u > max) {
                return c.fail_here("invalid value: " + describe_number(n) + ", expected " + std::string(expected));
            }
            out = n.u;
            return true;
        case Number::Kind::negative_integer:
            return c.fail_here("invalid value: " + describe_number(n) + ", expected " + std::string(expected));
        case Number::Kind::floating: break;
    }
    return c.fail_invalid_type_of(n, expected);
}

}  // namespace vorlen::json
