#include "context/security_policy.h"

#include <algorithm>
#include <vector>

#include "context/build_settings.h"

namespace vorlen::context {
namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        std::size_t end = policy.find(';');
        std::vector<std::string> words = split_words(policy.substr(0, end));
        if (!words.empty()) {
            Directive d{words.front(), {}};
            d.sources.assign(words.begin() + 1, words.end());
            directives.push_back(std::move(d));
        }
        if (end == std::string_view::npos) break;
        policy.remove_prefix(end + 1);
    }
    return directives;
}

void extend(std::vector<Directive>& directives, std::string_view name, const std::vector<std::string>& additions) {
    if (additions.empty()) return;
    auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
    if (it == directives.end()) {
        directives.push_back(Directive{std::string(name), {}});
        it = directives.end() - 1;
    }
    auto& sources = it->sources;
    // A hash beside 'unsafe-inline' makes browsers ignore 'unsafe-inline':
    // inline style attributes the directive admits would break, and the
    // hash adds nothing the directive does not already allow.
    if (std::find(sources.begin(), sources.end(), "'unsafe-inline'") != sources.end()) return;
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.insert(sources.begin(), "'self'");
    sources.insert(sources.end(), additions.begin(), additions.end());
}

}  // namespace

std::string_view content_origin() { return kBuildContentOrigin; }

std::string make_content_security_policy(std::string_view content_host_origin) {
    std::string policy = "default-src 'self'; img-src 'self' data: ";
    policy += content_host_origin;
    // The page talks to the shell through the web view's message handler,
    // which no policy governs; connect-src admits nothing beyond our origin.
    policy += "; style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src ipc: vorlen://localhost";
    policy += "; object-src 'none'; frame-src 'none'";
    return policy;
}

SecuritySettings builtin_security_settings() {
    return SecuritySettings{make_content_security_policy(content_origin()), true};
}

std::string make_policy_header(std::string_view policy, std::span<const CspHash> hashes) {
    std::vector<Directive> directives = parse_policy(policy);
    std::vector<std::string> scripts;
    std::vector<std::string> styles;
    for (const CspHash& hash : hashes) {
        (hash.kind == CspHashKind::script ? scripts : styles).emplace_back(hash.text);
    }
    extend(directives, "script-src", scripts);
    extend(directives, "style-src", styles);

    std::string header;
    for (const Directive& d : directives) {
        if (!header.empty()) header += "; ";
        header += d.name;
        for (const std::string& source : d.sources) {
            header += ' ';
            header += source;
        }
    }
    return header;
}

}  // namespace vorlen::context
