/*
 * Turns a configured link key into an address to open. The text must be present and free of white
 * space and control characters. It must also parse as a URL, use https with a non-empty host, and
 * carry no user name or password. Each refusal is one of three fixed texts, and the answer is the
 * parser's href, not the raw text.
 */
#include "launcher/game_link.h"

#include "common/url.h"

namespace vorlen {
namespace {

// White space (Unicode White_Space) and control characters anywhere in the
// text; a configured link is never trimmed into shape.
bool has_space_or_control(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char32_t code = byte;
        std::size_t length = 1;
        // Decodes by lead byte without checking the continuation bytes; a lead byte too near the
        // end is taken as one code of its own value. Example: C2 85 gives 0x02<<6 | 0x05 = 0x85,
        // which counts as space.
        if (byte >= 0xF0 && i + 3 < text.size()) {
            length = 4;
            code = (byte & 0x07u) << 18 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12 |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6 |
                   (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
        } else if (byte >= 0xE0 && i + 2 < text.size()) {
            length = 3;
            code = (byte & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        } else if (byte >= 0xC0 && i + 1 < text.size()) {
            length = 2;
            code = (byte & 0x1Fu) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
        }
        const bool space = (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 ||
                           code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
                           code == 0x202F || code == 0x205F || code == 0x3000;
        const bool control = code <= 0x1F || (code >= 0x7F && code <= 0x9F);
        if (space || control) return true;
        i += length;
    }
    return false;
}

}  // namespace

Expected<std::string> game_link_address(const GameLinks& links, LinkKey key) {
    // No table, and a key present with no value, both read as not configured.
    if (!links.table) return Error(std::string(kLinkNotConfigured));
    auto entry = links.table->find(key);
    if (entry == links.table->end() || !entry->second) return Error(std::string(kLinkNotConfigured));
    const std::string& text = *entry->second;

    if (has_space_or_control(text)) return Error(std::string(kInvalidGameLink));
    auto url = parse_url(text);
    if (!url) return Error(std::string(kInvalidGameLink));
    if (url->scheme != "https" || !url->host || url->host->empty() || !url->username.empty() || !url->password.empty())
        return Error(std::string(kLinkMustUseHttps));
    return url->href();
}

}  // namespace vorlen
