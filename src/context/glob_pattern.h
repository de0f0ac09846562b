#pragma once

// Glob patterns matched against window and web-view labels: "*" any run of
// characters, "?" one character, "[...]" a class ("[!...]" negated, ranges
// with "-"), "\" takes the next character literally. Matching is
// case-sensitive and covers the whole label.

#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace vorlen::context {

class GlobPattern {
public:
    static Expected<GlobPattern> compile(std::string_view text);

    [[nodiscard]] bool matches(std::string_view label) const;
    [[nodiscard]] const std::string& text() const { return text_; }

    struct Token {
        enum class Kind { literal, any_one, any_run, set } kind = Kind::literal;
        char literal = 0;
        bool negated = false;
        std::vector<std::pair<char, char>> ranges;
    };

private:
    GlobPattern(std::string text, std::vector<Token> tokens) : text_(std::move(text)), tokens_(std::move(tokens)) {}

    std::string text_;
    std::vector<Token> tokens_;
};

}  // namespace vorlen::context
