/*
 * Builds the Content-Security-Policy text for the page and adapts it for each HTML response. The
 * policy is parsed into directives by splitting on ';' and whitespace. Nonces for markers in the
 * HTML and the page's hashes are added to script-src and style-src, and the directives are joined
 * back with "; ". make_policy_header does the hash part alone. apply_policy first replaces the
 * script markers and then the style markers, drawing one nonce per marker, so in each directive
 * the nonces come before the hashes.
 */
#include "context/security_policy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "context/build_settings.h"
#include "platform/secure_random.h"

namespace vorlen::context {
namespace {

// The first word of a segment becomes the name; the remaining words are its sources, kept in text
// order.
struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Runs of whitespace separate words, so leading, trailing and repeated spaces yield no empty
// words.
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

// Example: "default-src 'self';; img-src a b" gives two directives, because the empty segment
// between the semicolons is skipped. Repeated names are not merged.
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
        // Without this break, end + 1 would wrap npos to zero and the loop would never end.
        if (end == std::string_view::npos) break;
        policy.remove_prefix(end + 1);
    }
    return directives;
}

// Only the first directive with that name is extended. With no additions nothing changes, so a
// missing directive is created only when something goes into it.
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
    // 'self' is put at the front only when absent. A created script-src thus reads "script-src
    // 'self' <hashes>".
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.insert(sources.begin(), "'self'");
    sources.insert(sources.end(), additions.begin(), additions.end());
}

// Directives are separated by "; " and sources by single spaces, so any input spacing is
// normalised on output.
std::string join_policy(const std::vector<Directive>& directives) {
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

// Replaces every `marker` in `html` with a nonce of its own and gives the
// sources that admit them, in order.
Expected<std::vector<std::string>> replace_markers(std::string& html, std::string_view marker,
                                                   const NonceSource& next_nonce) {
    // The search resumes after the inserted nonce, so a nonce's digits are never rescanned. Nonces
    // are drawn in document order. On a failure, the markers already handled stay replaced in
    // html.
    std::vector<std::string> sources;
    std::size_t at = html.find(marker);
    while (at != std::string::npos) {
        Expected<std::uint64_t> nonce = next_nonce();
        if (!nonce) return nonce.error().with_context("Cannot make a nonce for the page");
        // Example: nonce 42 becomes "42" in the page and "'nonce-42'" in the policy.
        const std::string text = std::to_string(nonce.value());
        html.replace(at, marker.size(), text);
        sources.push_back("'nonce-" + text + "'");
        at = html.find(marker, at + text.size());
    }
    return sources;
}

}  // namespace

std::string_view content_origin() { return kBuildContentOrigin; }

std::string make_content_security_policy(std::string_view content_host_origin) {
    // With host origin H, the image directive reads "img-src 'self' data: H". An empty H leaves
    // only a trailing space, which parse_policy ignores.
    std::string policy = "default-src 'self'; img-src 'self' data: ";
    policy += content_host_origin;
    // The page talks to the shell through the web view's message handler,
    // which no policy governs; connect-src admits nothing beyond our origin.
    policy += "; style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src ipc: vorlen://localhost";
    policy += "; object-src 'none'; frame-src 'none'";
    return policy;
}

SecuritySettings builtin_security_settings() {
    // The second field turns on hash extension.
    return SecuritySettings{make_content_security_policy(content_origin()), true};
}

std::string make_policy_header(std::string_view policy, std::span<const CspHash> hashes) {
    std::vector<Directive> directives = parse_policy(policy);
    std::vector<std::string> scripts;
    std::vector<std::string> styles;
    // Any kind other than script is treated as a style hash.
    for (const CspHash& hash : hashes) {
        (hash.kind == CspHashKind::script ? scripts : styles).emplace_back(hash.text);
    }
    // script-src is extended first, so when both directives are missing, script-src is appended
    // before style-src.
    extend(directives, "script-src", scripts);
    extend(directives, "style-src", styles);
    return join_policy(directives);
}

Expected<std::uint64_t> system_nonce() {
    std::array<unsigned char, sizeof(std::uint64_t)> bytes{};
    if (auto filled = platform::fill_secure_random(bytes); !filled) return filled.error();
    std::uint64_t value = 0;
    // The eight bytes are copied into the integer in host byte order.
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
}

Expected<PolicedPage> apply_policy(std::string_view policy, std::span<const CspHash> hashes, std::string html,
                                   const NonceSource& next_nonce) {
    // Every script marker is replaced before any style marker, so the nonce source is called in
    // that order.
    auto scripts = replace_markers(html, kScriptNonceMarker, next_nonce);
    if (!scripts) return scripts.error();
    auto styles = replace_markers(html, kStyleNonceMarker, next_nonce);
    if (!styles) return styles.error();
    // Hashes are appended after the nonces from the markers.
    for (const CspHash& hash : hashes) {
        (hash.kind == CspHashKind::script ? scripts.value() : styles.value()).emplace_back(hash.text);
    }
    // The policy is parsed only once all markers are replaced, so a nonce failure returns before
    // any parsing.
    std::vector<Directive> directives = parse_policy(policy);
    extend(directives, "script-src", scripts.value());
    extend(directives, "style-src", styles.value());
    return PolicedPage{std::move(html), join_policy(directives)};
}

}  // namespace vorlen::context
