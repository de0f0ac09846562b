// embed-assets --input DIR --output FILE.cpp
//
// Writes a C++ source that defines vorlen::context::builtin_asset_table():
// every regular file under DIR as one Brotli stream with its decoded size and
// SHA-256, entries sorted by path; the "script-src" hashes of the external
// scripts the HTML pages load (global) and of each page's own inline scripts
// and styles. The output is rewritten only when its text changes, so an
// unchanged page costs no recompilation.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string path;  // "/index.html"
    std::string bytes;
    std::string stream;
    std::array<unsigned char, 32> sha256{};
};

struct PageHashes {
    std::vector<std::string> scripts;
    std::vector<std::string> styles;
};

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

std::string policy_hash(std::string_view bytes) {
    auto digest = sha256(bytes);
    unsigned char b64[64] = {};
    int n = EVP_EncodeBlock(b64, digest.data(), static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string compress(const std::string& bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) size = bytes.size() + 1024;
    std::string out(size, '\0');
    // A window no larger than the file: the decoder sizes its ring buffer
    // from the window, and every request decodes again.
    int window = BROTLI_MIN_WINDOW_BITS;
    while (window < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << window) - 16 < bytes.size()) ++window;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("Brotli compression failed");
    out.resize(size);
    return out;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The attributes of the tag whose name ends at `pos`; `pos` ends after ">".
std::map<std::string, std::string> read_attributes(std::string_view html, std::size_t& pos) {
    std::map<std::string, std::string> attributes;
    while (pos < html.size()) {
        while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/')) ++pos;
        if (pos >= html.size()) break;
        if (html[pos] == '>') {
            ++pos;
            break;
        }
        std::string name;
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/')
            name += lower(html[pos++]);
        while (pos < html.size() && is_space(html[pos])) ++pos;
        std::string value;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (pos < html.size() && is_space(html[pos])) ++pos;
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                char quote = html[pos++];
                std::size_t end = html.find(quote, pos);
                if (end == std::string_view::npos) end = html.size();
                value = std::string(html.substr(pos, end - pos));
                pos = std::min(end + 1, html.size());
            } else {
                while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') value += html[pos++];
            }
        }
        if (!name.empty()) attributes.emplace(std::move(name), std::move(value));
    }
    return attributes;
}

// The table path of a script address written in the page at `page_path`,
// or empty for an address on another origin.
std::string resolve_script(const std::string& page_path, std::string src) {
    src = src.substr(0, src.find_first_of("?#"));
    if (src.empty() || src.find("://") != std::string::npos || src.starts_with("//") || src.starts_with("data:"))
        return {};
    std::string joined = src.front() == '/' ? src : page_path.substr(0, page_path.rfind('/') + 1) + src;
    std::vector<std::string> parts;
    std::stringstream in(joined);
    for (std::string part; std::getline(in, part, '/');) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string path;
    for (const auto& part : parts) path += "/" + part;
    return path;
}

// Collects the external scripts a page loads and the hashes of its own
// inline scripts and styles.
void scan_page(const Asset& page, std::set<std::string>& external_scripts, PageHashes& hashes) {
    std::string_view html = page.bytes;
    std::size_t pos = 0;
    while (pos < html.size()) {
        std::size_t open = html.find('<', pos);
        if (open == std::string_view::npos) break;
        if (html.substr(open, 4) == "<!--") {
            std::size_t end = html.find("-->", open + 4);
            pos = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        std::string_view kind;
        for (std::string_view tag : {std::string_view("script"), std::string_view("style")}) {
            if (find_ci(html.substr(open + 1, tag.size()), tag, 0) == 0 && open + 1 + tag.size() < html.size() &&
                (is_space(html[open + 1 + tag.size()]) || html[open + 1 + tag.size()] == '>')) {
                kind = tag;
            }
        }
        if (kind.empty()) {
            pos = open + 1;
            continue;
        }
        pos = open + 1 + kind.size();
        auto attributes = read_attributes(html, pos);
        std::string closing = "</" + std::string(kind);
        std::size_t end = find_ci(html, closing, pos);
        if (end == std::string_view::npos) end = html.size();
        std::string_view content = html.substr(pos, end - pos);
        pos = end;
        if (kind == "script") {
            auto src = attributes.find("src");
            if (src != attributes.end()) {
                std::string path = resolve_script(page.path, src->second);
                if (!path.empty()) external_scripts.insert(path);
            } else {
                hashes.scripts.push_back(policy_hash(content));
            }
        } else {
            hashes.styles.push_back(policy_hash(content));
        }
    }
}

// A C++ string literal of arbitrary bytes: printable ASCII as is, everything
// else as a three-digit octal escape (which cannot swallow a following digit).
void write_literal(std::ostream& out, std::string_view bytes) {
    out << '"';
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        if (column >= 160) {
            out << "\"\n    \"";
            column = 0;
        }
        if (c == '\\' || c == '"') {
            out << '\\' << c;
            column += 2;
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out << c;
            ++column;
        } else {
            static const char* digits = "01234567";
            out << '\\' << digits[(c >> 6) & 7] << digits[(c >> 3) & 7] << digits[c & 7];
            column += 4;
        }
    }
    out << '"';
}

void write_hash_list(std::ostream& out, const std::string& name, const std::vector<std::string>& scripts,
                     const std::vector<std::string>& styles) {
    out << "constexpr CspHash " << name << "[] = {\n";
    for (const auto& h : scripts) out << "    {CspHashKind::script, \"" << h << "\"},\n";
    for (const auto& h : styles) out << "    {CspHashKind::style, \"" << h << "\"},\n";
    out << "};\n";
}

std::string generate(const fs::path& input, const std::vector<Asset>& assets, const std::set<std::string>& globals,
                     const std::map<std::string, PageHashes>& pages) {
    std::ostringstream out;
    out << "// Generated by embed-assets from the page's build output. Do not edit.\n"
        << "#include \"context/embedded_assets.h\"\n\n"
        << "namespace vorlen::context {\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "// " << assets[i].path << "\nconst unsigned char kStream" << i << "[] =\n    ";
        write_literal(out, assets[i].stream);
        out << ";\n\n";
    }
    out << "constexpr EmbeddedAsset kAssets[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const Asset& a = assets[i];
        out << "    {";
        write_literal(out, a.path);
        out << ", {kStream" << i << ", " << a.stream.size() << "}, " << a.bytes.size() << "u, {";
        for (std::size_t k = 0; k < a.sha256.size(); ++k) out << (k ? "," : "") << static_cast<unsigned>(a.sha256[k]);
        out << "}},\n";
    }
    out << "};\n\n";

    std::vector<std::string> global_scripts;
    for (const auto& path : globals) {
        auto it = std::find_if(assets.begin(), assets.end(), [&](const Asset& a) { return a.path == path; });
        if (it == assets.end())
            throw std::runtime_error("a page loads the script " + path + ", which " + input.string() + " lacks");
        global_scripts.push_back(policy_hash(it->bytes));
    }
    if (!global_scripts.empty()) write_hash_list(out, "kGlobalHashes", global_scripts, {});
    std::size_t page_index = 0;
    for (const auto& [path, hashes] : pages) {
        if (!hashes.scripts.empty() || !hashes.styles.empty())
            write_hash_list(out, "kPageHashes" + std::to_string(page_index), hashes.scripts, hashes.styles);
        ++page_index;
    }
    if (!pages.empty()) {
        out << "\nconstexpr PageCspHashes kPages[] = {\n";
        page_index = 0;
        for (const auto& [path, hashes] : pages) {
            out << "    {";
            write_literal(out, path);
            if (!hashes.scripts.empty() || !hashes.styles.empty())
                out << ", kPageHashes" << page_index << "},\n";
            else
                out << ", {}},\n";
            ++page_index;
        }
        out << "};\n";
    }
    out << "\n}  // namespace\n\n"
        << "EmbeddedAssetTable builtin_asset_table() {\n"
        << "    return EmbeddedAssetTable(kAssets, " << (global_scripts.empty() ? "{}" : "kGlobalHashes") << ", "
        << (pages.empty() ? "{}" : "kPages") << ");\n}\n\n"
        << "}  // namespace vorlen::context\n";
    return out.str();
}

int run(int argc, char** argv) {
    fs::path input, output;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--input" && i + 1 < argc) {
            input = argv[++i];
        } else if (arg == "--output" && i + 1 < argc) {
            output = argv[++i];
        } else {
            std::cerr << "usage: embed-assets --input DIR --output FILE.cpp\n";
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        std::cerr << "usage: embed-assets --input DIR --output FILE.cpp\n";
        return 2;
    }

    std::vector<Asset> assets;
    for (const auto& entry : fs::recursive_directory_iterator(input)) {
        if (entry.is_directory()) continue;
        if (!entry.is_regular_file() || entry.is_symlink())
            throw std::runtime_error(entry.path().string() + " is not a regular file");
        Asset asset;
        asset.path = "/" + fs::relative(entry.path(), input).generic_string();
        asset.bytes = read_file(entry.path());
        assets.push_back(std::move(asset));
    }
    if (assets.empty()) throw std::runtime_error(input.string() + " holds no files");
    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });

    // Quality 11 is slow on the larger files; compress them side by side.
    std::vector<std::future<void>> work;
    for (Asset& asset : assets) {
        work.push_back(std::async(std::launch::async, [&asset] {
            asset.stream = compress(asset.bytes);
            asset.sha256 = sha256(asset.bytes);
        }));
    }
    for (auto& w : work) w.get();

    std::set<std::string> globals;
    std::map<std::string, PageHashes> pages;
    for (const Asset& asset : assets) {
        if (!asset.path.ends_with(".html")) continue;
        scan_page(asset, globals, pages[asset.path]);
    }

    std::string text = generate(input, assets, globals, pages);
    std::error_code ec;
    if (fs::exists(output, ec) && read_file(output) == text) return 0;
    fs::create_directories(output.parent_path());
    fs::path temporary = output;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, output);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "embed-assets: " << e.what() << "\n";
        return 1;
    }
}
