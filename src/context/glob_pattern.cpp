/*
 * Compiles a glob text into tokens and matches window labels against them. compile walks the text
 * once: runs of "*" become one any-run token, "?" becomes any-one, "\" escapes become literals and
 * bracket expressions become sets of ranges. It fails on a dangling escape, a reversed range or an
 * unclosed set. matches then walks tokens and label together.
 */
#include "context/glob_pattern.h"

namespace vorlen::context {
namespace {

GlobPattern::Token token(GlobPattern::Token::Kind kind, char literal = 0) {
    GlobPattern::Token t;
    t.kind = kind;
    t.literal = literal;
    return t;
}

}  // namespace

Expected<GlobPattern> GlobPattern::compile(std::string_view text) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '*') {
            // Consecutive stars mean the same as one.
            if (tokens.empty() || tokens.back().kind != Token::Kind::any_run)
                tokens.push_back(token(Token::Kind::any_run));
        } else if (c == '?') {
            tokens.push_back(token(Token::Kind::any_one));
        } else if (c == '\\') {
            if (i + 1 == text.size())
                return Error("Pattern syntax error near position " + std::to_string(i) + ": dangling '\\'");
            tokens.push_back(token(Token::Kind::literal, text[++i]));
        } else if (c == '[') {
            Token set = token(Token::Kind::set);
            std::size_t j = i + 1;
            if (j < text.size() && text[j] == '!') {
                set.negated = true;
                ++j;
            }
            bool first = true;
            bool closed = false;
            while (j < text.size()) {
                // A "]" right after "[" or "[!" is a member, not the end, so "[]a]" matches "]" or
                // "a".
                if (text[j] == ']' && !first) {
                    closed = true;
                    break;
                }
                char low = text[j];
                char high = low;
                // A "-" forms a range only when something other than "]" follows it, so "[a-]"
                // holds "a" and "-".
                if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
                    high = text[j + 2];
                    j += 2;
                    if (high < low)
                        return Error("Pattern syntax error near position " + std::to_string(i) + ": invalid range");
                }
                set.ranges.emplace_back(low, high);
                first = false;
                ++j;
            }
            if (!closed)
                return Error("Pattern syntax error near position " + std::to_string(i) + ": invalid range pattern");
            tokens.push_back(std::move(set));
            // i lands on the closing "]", and the loop's ++i moves past it.
            i = j;
        } else {
            tokens.push_back(token(Token::Kind::literal, c));
        }
    }
    return GlobPattern(std::string(text), std::move(tokens));
}

bool GlobPattern::matches(std::string_view label) const {
    // Backtracking over the last star: linear in practice for labels.
    std::size_t t = 0, s = 0;
    std::size_t star = std::string::npos, star_s = 0;
    auto matches_one = [&](const Token& token, char c) {
        switch (token.kind) {
            case Token::Kind::literal: return token.literal == c;
            case Token::Kind::any_one: return true;
            case Token::Kind::set: {
                bool in = false;
                for (auto [low, high] : token.ranges) in = in || (c >= low && c <= high);
                return in != token.negated;
            }
            case Token::Kind::any_run: return false;
        }
        return false;
    };
    while (s < label.size()) {
        if (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) {
            star = t++;
            star_s = s;
        } else if (t < tokens_.size() && matches_one(tokens_[t], label[s])) {
            ++t;
            ++s;
        } else if (star != std::string::npos) {
            t = star + 1;
            s = ++star_s;
        } else {
            return false;
        }
    }
    while (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) ++t;
    return t == tokens_.size();
}

}  // namespace vorlen::context
