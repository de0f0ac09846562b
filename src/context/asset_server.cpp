/*
 * Answers requests on the app origin from the embedded table. A request URI is reduced to a path
 * (query and fragment cut, percent-decoded, lossy UTF-8). The path becomes up to four table keys,
 * tried in order, and the first one that decodes is served. HTML answers pass through the security
 * policy before their content type is taken from the requested path and the final bytes. Every
 * answer carries the app origin's Access-Control-Allow-Origin header, including the 500s.
 */
#include "context/asset_server.h"

#include <array>
#include <cstring>
#include <optional>

#include "common/lossy_utf8.h"

namespace vorlen::context {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape is decoded only when two hex digits follow, so "a%20b" gives "a b" while "%zz"
        // or a trailing "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The requested path with its leading "/" removed ("index.html" for our
// origin's root, and for every address outside our origin).
std::string requested_path(std::string_view uri) {
    uri = uri.substr(0, uri.find_first_of("?#"));
    std::string_view path;
    if (uri.starts_with(kAppOrigin)) {
        std::string_view rest = uri.substr(kAppOrigin.size());
        // "vorlen://localhostile/" is another origin, not a path of ours.
        if (rest.empty() || rest.front() == '/') path = rest;
    }
    // One trailing "/" is dropped, so "/settings/" and "/settings" name the same file, and a bare
    // "/" becomes empty and maps to "index.html".
    if (path.ends_with('/')) path.remove_suffix(1);
    // Escapes are decoded first so that the bytes they produce also go through the lossy UTF-8
    // conversion.
    std::string decoded = to_lossy_utf8(percent_decode(path));
    if (decoded.empty()) return "index.html";
    if (decoded.front() == '/') decoded.erase(0, 1);
    return decoded;
}

// "/" + the path's components; "\" separates like "/", empty and "."
// components go, ".." stays (it can never name a key of the table).
std::string asset_key(std::string_view path) {
    std::string key;
    std::size_t i = 0;
    // Looping up to i == size handles the last component, so `a\./b//c` gives "/a/b/c".
    while (i <= path.size()) {
        std::size_t end = path.find_first_of("/\\", i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        i = end + 1;
    }
    return key.empty() ? "/" : key;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        // Only the text is upper-cased; every tag in the list is already upper case, so tags match
        // in any case.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Text that begins, after white space, with one of the tags that mark an
// HTML document, followed by a space or ">".
bool looks_like_html(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\f'))
        ++i;
    text.remove_prefix(i);
    static constexpr std::array<std::string_view, 17> kTags = {
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    for (std::string_view tag : kTags) {
        if (!starts_with_ci(text, tag)) continue;
        // The character after the tag must be a space or ">", so "<b>" and "<!-- x" match but
        // "<base" and a bare "<p" do not.
        if (text.size() == tag.size()) continue;
        char next = text[tag.size()];
        if (next == ' ' || next == '>') return true;
    }
    return false;
}

std::optional<std::string_view> sniff(std::span<const unsigned char> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Signatures are checked before the HTML test, so a file with one of these signatures keeps
    // its image or font type whatever its name.
    if (text.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (text.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (text.starts_with("GIF87a") || text.starts_with("GIF89a")) return "image/gif";
    if (text.size() >= 12 && text.starts_with("RIFF") && text.substr(8, 4) == "WEBP") return "image/webp";
    if (text.starts_with("wOF2") || text.starts_with("wOFF")) return "application/font-woff";
    if (looks_like_html(text)) return "text/html";
    return std::nullopt;
}

std::string_view type_from_extension(std::string_view path) {
    std::size_t dot = path.rfind('.');
    // With no dot, the whole path is compared as an extension, and the comparison is
    // case-sensitive. "assets/app.js" gives "text/javascript", while "LICENSE" or "APP.JS" falls
    // to "text/html".
    std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
    struct Row {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr std::array<Row, 16> kTypes = {{
        {"bin", "application/octet-stream"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    }};
    for (const Row& row : kTypes) {
        if (row.ext == ext) return row.type;
    }
    return "text/html";
}

// The one error answer: plain text, still from our origin.
AssetResponse server_error(std::string message) {
    AssetResponse response;
    response.status = 500;
    response.content_type = "text/plain";
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
    response.body.assign(message.begin(), message.end());
    return response;
}

}  // namespace

std::string content_type_for(std::string_view path, std::span<const unsigned char> bytes) {
    // An ".svg" file keeps "image/svg+xml" even when its bytes begin like HTML, for example with
    // "<!-- ".
    if (path.ends_with(".svg")) return std::string(type_from_extension(path));
    if (auto sniffed = sniff(bytes)) return std::string(*sniffed);
    return std::string(type_from_extension(path));
}

AssetResponse serve_asset(const EmbeddedAssetTable& table, const SecuritySettings& security,
                          std::string_view request_uri, const NonceSource& next_nonce) {
    AssetResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));

    const std::string path = requested_path(request_uri);
    const std::string candidates[] = {asset_key(path), asset_key(path + ".html"), asset_key(path + "/index.html"),
                                      "/index.html"};
    for (const std::string& key : candidates) {
        // get also returns nothing for a stream that fails to decode, so a damaged file falls
        // through to the next candidate.
        std::optional<std::vector<unsigned char>> bytes = table.get(key);
        if (!bytes) continue;
        response.status = 200;
        if (key.ends_with(".html")) {
            std::string text =
                to_lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            if (!security.policy.empty()) {
                std::string header;
                // With hash extension on, apply_policy may change the HTML as well as build the
                // header, so the body becomes its result. Otherwise the header comes from the
                // policy alone and the page stays as stored.
                if (security.extend_policy_with_hashes) {
                    Expected<PolicedPage> page =
                        apply_policy(security.policy, table.csp_hashes(key), std::move(text), next_nonce);
                    if (!page) return server_error(page.error().text());
                    text = std::move(page.value().html);
                    header = std::move(page.value().header);
                } else {
                    header = make_policy_header(security.policy, {});
                }
                response.headers.emplace_back("Content-Security-Policy", std::move(header));
            }
            bytes->assign(text.begin(), text.end());
        }
        // The type uses the requested path, not the key that matched, together with the bytes
        // actually sent after any rewriting.
        response.content_type = content_type_for(path, *bytes);
        response.body = std::move(*bytes);
        return response;
    }

    // Reached only when every candidate, "/index.html" included, is missing or fails to decode.
    return server_error("asset not found: " + path);
}

}  // namespace vorlen::context
