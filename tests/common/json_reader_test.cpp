/*
 * Runs json::read over small documents with readers built from parts (scalars, lists, maps,
 * records, enumerations). Each check compares success, or the complete error text with its line
 * and column. outcome flattens a result to "ok" or the text, and expect_cases runs a table of such
 * rows, so a changed message or position fails the row that shows it. The whole document must be
 * one value; anything but white space after it is an error.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlen {
namespace {

enum class Encoding { raw, zstd };

// Names match case-sensitively, as the "ZSTD" row shows.
json::Enumeration<Encoding> encoding_reader() {
    return json::Enumeration<Encoding>({{"raw", Encoding::raw}, {"zstd", Encoding::zstd}});
}

// Refuses keys it does not list.
struct Pair {
    std::string a;
    std::uint64_t b = 0;
};

json::Record<Pair> pair_reader() {
    // UnknownKeys::refuse makes any key other than `a` or `b` an error, and both fields are
    // required.
    return json::Record<Pair>("Pair", json::UnknownKeys::refuse).field("a", &Pair::a).field("b", &Pair::b);
}

// Skips keys it does not list; `b` is optional.
struct Lenient {
    std::string a;
    std::optional<std::uint64_t> b;
};

json::Record<Lenient> lenient_reader() {
    // UnknownKeys::skip lets other keys through after a syntax check; the optional member may be
    // missing or null.
    return json::Record<Lenient>("Lenient", json::UnknownKeys::skip).field("a", &Lenient::a).field("b", &Lenient::b);
}

// Lists inside lists to any depth, for the nesting limit.
struct NestedLists {
    using value_type = int;
    [[maybe_unused]] static constexpr bool optional = false;  // part of the reader protocol, unread here
    // Reads a list whose elements use this same reader, so each bracket level recurses once more;
    // the int is never written, since only depth matters.
    bool read(json::Cursor& c, int&) const {
        std::vector<int> inner;
        return json::list(*this).read(c, inner);
    }
};

struct Case {
    std::string doc;
    std::string expected;  // "ok" or the full error text
};

template <typename R>
std::string outcome(std::string_view doc, const R& reader) {
    auto result = json::read(doc, reader);
    return result.ok() ? "ok" : result.error().text();
}

template <typename R>
void expect_cases(const std::vector<Case>& cases, const R& reader) {
    // Every row is checked, and the document is printed so a mismatch names its row.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.doc, reader), c.expected) << "document: " << c.doc;
    }
}

TEST(JsonReaderTest, ScalarTypeMismatchesNameWhatWasFoundAndWhere) {
    // Columns count the characters consumed on the line when the error is raised. A scalar is read
    // whole first, so "null" reports 4 and "-5" reports 2. A list or map is refused at its opening
    // bracket without consuming it, so "[1]" reports 0.
    expect_cases(
        {
            {R"("abc")", "ok"},
            {"null", "invalid type: null, expected a string at line 1 column 4"},
            {"true", "invalid type: boolean `true`, expected a string at line 1 column 4"},
            {"false", "invalid type: boolean `false`, expected a string at line 1 column 5"},
            {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
            {"-5", "invalid type: integer `-5`, expected a string at line 1 column 2"},
            {"2.5", "invalid type: floating point `2.5`, expected a string at line 1 column 3"},
            {"[1]", "invalid type: sequence, expected a string at line 1 column 0"},
            {" {}", "invalid type: map, expected a string at line 1 column 1"},
            {"", "EOF while parsing a value at line 1 column 0"},
            {"   ", "EOF while parsing a value at line 1 column 3"},
            {"x", "expected value at line 1 column 1"},
            {"nul", "EOF while parsing a value at line 1 column 3"},
            {"nulx", "expected ident at line 1 column 4"},
        },
        json::String{});
    // A misspelled literal fails at its first wrong letter: "trUe" reports column 3, its 'U'.
    expect_cases(
        {
            {"true", "ok"},
            {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
            {R"("true")", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
            {"tru", "EOF while parsing a value at line 1 column 3"},
            {"trUe", "expected ident at line 1 column 3"},
        },
        json::Bool{});
}

TEST(JsonReaderTest, UnsignedIntegersKeepTheirWidth) {
    // "invalid type" means the wrong kind of value; "invalid value" means an integer out of range.
    // A fraction, an exponent or -0 makes a float even when the value is whole. Integers beyond
    // u64 or below the i64 minimum also become floats, so one past u64's maximum is a type error
    // while the i64 minimum is a value error.
    expect_cases(
        {
            {"0", "ok"},
            {"18446744073709551615", "ok"},
            {"18446744073709551616",
             "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
            {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
            {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20"},
            {"-9223372036854775809",
             "invalid type: floating point `-9.223372036854776e18`, expected u64 at line 1 column 20"},
            {"7.0", "invalid type: floating point `7.0`, expected u64 at line 1 column 3"},
            {"2.5", "invalid type: floating point `2.5`, expected u64 at line 1 column 3"},
            {"1e3", "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
            {"1E-400", "invalid type: floating point `0.0`, expected u64 at line 1 column 6"},
            {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
            {R"("5")", "invalid type: string \"5\", expected u64 at line 1 column 3"},
            {"null", "invalid type: null, expected u64 at line 1 column 4"},
        },
        json::Unsigned<std::uint64_t>{});
    // 4294967296 parses as an integer and fails only the u32 range, so it is a value error, not a
    // type error.
    expect_cases(
        {
            {"4294967295", "ok"},
            {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
            {"-3", "invalid value: integer `-3`, expected u32 at line 1 column 2"},
        },
        json::Unsigned<std::uint32_t>{});
    EXPECT_EQ(*json::read("4294967295", json::Unsigned<std::uint32_t>{}), 4294967295u);
    EXPECT_EQ(*json::read("18446744073709551615", json::Unsigned<std::uint64_t>{}), 18446744073709551615u);
}

TEST(JsonReaderTest, MalformedNumbers) {
    // A leading zero fails at the next digit, a number cut off at end of input is an EOF error,
    // and '+' cannot start a value. With a zero mantissa the long exponent does not overflow: it
    // reads to column 13 as 0.0.
    expect_cases(
        {
            {"01", "invalid number at line 1 column 2"},
            {"1.", "EOF while parsing a value at line 1 column 2"},
            {"1.x", "invalid number at line 1 column 3"},
            {"1e", "EOF while parsing a value at line 1 column 2"},
            {"1e+x", "invalid number at line 1 column 4"},
            {"-", "EOF while parsing a value at line 1 column 1"},
            {"-x", "invalid number at line 1 column 2"},
            {"+1", "expected value at line 1 column 1"},
            {"1e400", "number out of range at line 1 column 5"},
            // An exponent beyond 32 bits stops at the digit that overflows it.
            {"1e99999999999", "number out of range at line 1 column 12"},
            {"0e99999999999", "invalid type: floating point `0.0`, expected u64 at line 1 column 13"},
            {"1 2", "trailing characters at line 1 column 3"},
        },
        json::Unsigned<std::uint64_t>{});
}

TEST(JsonReaderTest, StringsDecodeEscapesAndRefuseBrokenOnes) {
    EXPECT_EQ(*json::read(R"("a\"b\\c\/d\b\f\n\r\t")", json::String{}), "a\"b\\c/d\b\f\n\r\t");
    EXPECT_EQ(*json::read(R"("\u00e9\u00C9")", json::String{}), "\xC3\xA9\xC3\x89");
    EXPECT_EQ(*json::read(R"("\uD83D\uDE00")", json::String{}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(*json::read("\"\xE2\x82\xAC\"", json::String{}), "\xE2\x82\xAC");
    expect_cases(
        {
            {R"("\uDE00")", "lone leading surrogate in hex escape at line 1 column 7"},
            {R"("\uD83D")", "unexpected end of hex escape at line 1 column 8"},
            {R"("\uD83D\n")", "unexpected end of hex escape at line 1 column 9"},
            {R"("\uD83D\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
            {R"("\uD83D)", "EOF while parsing a string at line 1 column 7"},
            {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
            {R"("\u12G4")", "invalid escape at line 1 column 6"},
            {R"("\x")", "invalid escape at line 1 column 3"},
            {R"("\)", "EOF while parsing a string at line 1 column 2"},
            {R"("abc)", "EOF while parsing a string at line 1 column 4"},
            {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
            {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
            {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
            {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},      // overlong
            {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},  // encoded surrogate
        },
        json::String{});
    // Long runs are scanned a word at a time; what ends them must still be
    // found exactly where it is.
    const std::string run(20, 'a');
    EXPECT_EQ(*json::read("\"" + run + "\\n" + run + "\"", json::String{}), run + "\n" + run);
    EXPECT_EQ(*json::read("\"" + run + "\xC3\xA9" + run + "\"", json::String{}), run + "\xC3\xA9" + run);
    // With 20-letter runs, a control byte reports its own column, 22, while bad UTF-8 reports the
    // closing quote at 43. A quote in the middle ends the string, so the next letter, at column
    // 23, is trailing.
    expect_cases(
        {
            {"\"" + run + "\xFF" + run + "\"", "invalid unicode code point at line 1 column 43"},
            {"\"" + run + "\x1F" + run + "\"",
             "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 22"},
            {"\"" + run + "\"" + run + "\"", "trailing characters at line 1 column 23"},
        },
        json::String{});
    // A found string is shown with its quotes and control characters escaped.
    EXPECT_EQ(outcome("\"a\\\"b\\u0001\"", json::Bool{}),
              "invalid type: string \"a\\\"b\\u{1}\", expected a boolean at line 1 column 12");
}

TEST(JsonReaderTest, ListsAndTheirSyntaxErrors) {
    const auto strings = json::list(json::String{});
    // White space is allowed around brackets and commas and after the value, including a newline.
    EXPECT_EQ(*json::read(R"( [ "a" , "b" ] )", strings), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(json::read("[]\n", strings)->empty());
    // A trailing comma is reported at the ']' it precedes, and a leading one as a missing value;
    // an element of the wrong kind is reported where that element ends.
    expect_cases(
        {
            {"[", "EOF while parsing a list at line 1 column 1"},
            {R"(["a",)", "EOF while parsing a value at line 1 column 5"},
            {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
            {R"(["a",])", "trailing comma at line 1 column 6"},
            {R"([,"a"])", "expected value at line 1 column 2"},
            {R"(["a"] x)", "trailing characters at line 1 column 7"},
            {R"(["a"]])", "trailing characters at line 1 column 6"},
            {R"({"a":1})", "invalid type: map, expected a sequence at line 1 column 0"},
            {R"(["a", 5])", "invalid type: integer `5`, expected a string at line 1 column 7"},
        },
        strings);
}

TEST(JsonReaderTest, MapsKeepTheLaterValueOfARepeatedKey) {
    const auto sizes = json::map(json::Unsigned<std::uint64_t>{});
    // Unlike a record, a plain map accepts a repeated key and keeps its later value, so "a" is 3.
    auto read = json::read(R"({"a":1,"b":2,"a":3})", sizes);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (std::map<std::string, std::uint64_t>{{"a", 3}, {"b", 2}}));
    // Anything but a string where a key belongs, even a comma, fails right after the '{' or ','
    // before it, at column 2 here.
    expect_cases(
        {
            {"{}", "ok"},
            {R"({"a" 1})", "expected `:` at line 1 column 6"},
            {R"({"a":1,})", "trailing comma at line 1 column 8"},
            {R"({1:2})", "key must be a string at line 1 column 2"},
            {R"({,"a":1})", "key must be a string at line 1 column 2"},
            {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
            {R"({"a")", "EOF while parsing an object at line 1 column 4"},
            {"{", "EOF while parsing an object at line 1 column 1"},
            {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
            {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
            {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
        },
        sizes);
}

TEST(JsonReaderTest, RecordsReportFieldProblemsAtTheKeyOrClosingBrace) {
    auto pair = json::read(R"({"b":1,"\u0061":"x"})", pair_reader());
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    EXPECT_EQ(pair->a, "x");
    EXPECT_EQ(pair->b, 1u);
    // A missing field is found at the closing brace, so its column is the '}'. A duplicate or
    // unknown field reports at the end of its key, column 12 for the second "a". A leading byte
    // order mark is not white space and is refused.
    expect_cases(
        {
            {R"({"a":"x"})", "missing field `b` at line 1 column 9"},
            {"{}", "missing field `a` at line 1 column 2"},
            {R"({"a":"x","a":"x","b":1})", "duplicate field `a` at line 1 column 12"},
            {R"({"a":"x","c":1,"b":2})", "unknown field `c`, expected `a` or `b` at line 1 column 12"},
            {"{\n  \"a\": \"x\",\n  \"c\": 1\n}", "unknown field `c`, expected `a` or `b` at line 3 column 5"},
            {R"("x")", "invalid type: string \"x\", expected struct Pair at line 1 column 3"},
            {"null", "invalid type: null, expected struct Pair at line 1 column 4"},
            {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
            {R"({"a":"x","b":1}{})", "trailing characters at line 1 column 16"},
            {R"({"a":"x","b":1} )", "ok"},
            // The first problem in document order wins over later ones.
            {R"({"b":-1,"c":1})", "invalid value: integer `-1`, expected u64 at line 1 column 7"},
            {R"({"c":1,"b":-1)", "unknown field `c`, expected `a` or `b` at line 1 column 4"},
        },
        pair_reader());
}

TEST(JsonReaderTest, RecordsReadFromArraysInDeclaredOrder) {
    // A record may also be an array with one element per field, in declaration order. Too few
    // elements is a length error at the ']'; too many is trailing characters at the extra element.
    auto pair = json::read(R"(["x",7])", pair_reader());
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    EXPECT_EQ(pair->a, "x");
    EXPECT_EQ(pair->b, 7u);
    expect_cases(
        {
            {R"(["x"])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 5"},
            {"[]", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
            {R"(["x",1,2])", "trailing characters at line 1 column 8"},
            {R"(["x",1,])", "trailing comma at line 1 column 8"},
            {R"([1,"x"])", "invalid type: integer `1`, expected a string at line 1 column 2"},
        },
        pair_reader());
    // Optional fields still take their place in the array.
    expect_cases(
        {
            {R"(["x",null])", "ok"},
            {R"(["x"])", "invalid length 1, expected struct Lenient with 2 elements at line 1 column 5"},
        },
        lenient_reader());
}

TEST(JsonReaderTest, SkippedKeysAreCheckedForSyntaxOnly) {
    auto lenient =
        json::read(R"({"z":[1,{"q":null,"r":[true,false,"\uDE00",-2.5e3]}],"a":"x","b":null})", lenient_reader());
    ASSERT_TRUE(lenient.ok()) << lenient.error().text();
    EXPECT_EQ(lenient->a, "x");
    EXPECT_FALSE(lenient->b.has_value());
    // Broken syntax inside a skipped value still fails, though a trailing comma there is reported
    // as a missing value. A listed field keeps its type check even when unknown keys are allowed.
    expect_cases(
        {
            {R"({"a":"x"})", "ok"},
            {R"({"a":"x","b":5})", "ok"},
            {R"({"a":"x","z":[1,]})", "expected value at line 1 column 17"},
            {R"({"a":"x","z":{"k":1,}})", "key must be a string at line 1 column 21"},
            {R"({"a":"x","z":"\q"})", "invalid escape at line 1 column 16"},
            {R"({"a":"x","z":[1 2]})", "expected `,` or `]` at line 1 column 17"},
            {R"({"a":"x","z":{"k" 1}})", "expected `:` at line 1 column 19"},
            {R"({"a":"x","z":[)", "EOF while parsing a list at line 1 column 14"},
            {R"({"a":"x","z":[1)", "EOF while parsing a list at line 1 column 15"},
            {R"({"a":"x","z":01})", "invalid number at line 1 column 15"},
            {R"({"a":"x","z":-})", "invalid number at line 1 column 15"},
            {R"({"a":"x","b":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 16"},
        },
        lenient_reader());
    // No nesting limit inside a skipped value.
    const std::string deep = R"({"a":"x","z":)" + std::string(1000, '[') + std::string(1000, ']') + "}";
    EXPECT_EQ(outcome(deep, lenient_reader()), "ok");
}

TEST(JsonReaderTest, EnumerationsByName) {
    // An enumeration is a name given as a string, or an object with that single key and a null
    // value; null, numbers and arrays fail at their first character.
    EXPECT_EQ(*json::read(R"("zstd")", encoding_reader()), Encoding::zstd);
    EXPECT_EQ(*json::read(R"({"raw":null})", encoding_reader()), Encoding::raw);
    expect_cases(
        {
            {R"("gzip")", "unknown variant `gzip`, expected `raw` or `zstd` at line 1 column 6"},
            {R"("ZSTD")", "unknown variant `ZSTD`, expected `raw` or `zstd` at line 1 column 6"},
            {"null", "expected value at line 1 column 1"},
            {"5", "expected value at line 1 column 1"},
            {"[]", "expected value at line 1 column 1"},
            {R"({"zstd":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
            {R"({"zstd":null,"raw":null})", "expected value at line 1 column 12"},
            {"{}", "expected value at line 1 column 2"},
            {R"({"gzip":null})", "unknown variant `gzip`, expected `raw` or `zstd` at line 1 column 7"},
        },
        encoding_reader());
    // With more than two variants the message says "one of" and lists the names in declaration
    // order.
    const auto three = json::Enumeration<int>({{"shop", 0}, {"website", 1}, {"discord", 2}});
    // Case still matters, and map_by checks map keys against the same names, failing at the end of
    // the bad key.
    EXPECT_EQ(outcome(R"("Shop")", three),
              "unknown variant `Shop`, expected one of `shop`, `website`, `discord` at line 1 column 6");
    // Map keys that must be names.
    EXPECT_EQ(outcome(R"({"shop":null,"blog":"x"})", json::map_by(three, json::optional(json::String{}))),
              "unknown variant `blog`, expected one of `shop`, `website`, `discord` at line 1 column 19");
}

TEST(JsonReaderTest, NestingIsLimitedTo128Levels) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Depth 128 is accepted; the 129th '[' fails as soon as it is consumed, at column 129.
    EXPECT_EQ(outcome(nested(128), NestedLists{}), "ok");
    EXPECT_EQ(outcome(nested(129), NestedLists{}), "recursion limit exceeded at line 1 column 129");
    // Siblings do not add up: only the depth counts.
    EXPECT_EQ(outcome("[" + nested(127) + "," + nested(127) + "]", NestedLists{}), "ok");
}

TEST(JsonReaderTest, FloatsAreShownInTheirShortestForm) {
    // Each double prints in the fewest digits that identify it. Whole values keep ".0" so they do
    // not look like integers, large and tiny ones use an exponent with no '+', and -0.0 keeps its
    // sign.
    const std::vector<std::pair<double, std::string>> cases = {
        {2.5, "2.5"},
        {7.0, "7.0"},
        {1000.0, "1000.0"},
        {1e20, "1e20"},
        {1e16, "1e16"},
        {1.5e-7, "1.5e-7"},
        {0.001234, "0.001234"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {123456789012345.6, "123456789012345.6"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    // These match the float forms in the messages above, such as 1000.0 for 1e3.
    for (const auto& [value, text] : cases) EXPECT_EQ(json::format_float(value), text);
}

}  // namespace
}  // namespace vorlen
