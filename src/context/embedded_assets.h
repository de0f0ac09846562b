#pragma once

// The page's files as they travel inside the program: each file one complete
// Brotli stream, produced at build time from the page's build output, with
// the content-security-policy hashes of the page carried beside them.
//
// Everything a table refers to is constant data with static lifetime; the
// table itself is a small value that owns nothing and is cheap to copy.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorlen::context {

enum class CspHashKind { script, style };

// One policy source expression, quotes included: "'sha256-<base64>'".
struct CspHash {
    CspHashKind kind;
    std::string_view text;
};

struct EmbeddedAsset {
    std::string_view path;                  // "/index.html", "/assets/index-XXXX.js"
    std::span<const unsigned char> stream;  // the whole file as one Brotli stream
    std::uint64_t size;                     // bytes of the decoded file
    std::array<unsigned char, 32> sha256;   // digest of the decoded file
};

// The hashes of one HTML page's own inline scripts and styles.
struct PageCspHashes {
    std::string_view path;
    std::span<const CspHash> hashes;
};

class EmbeddedAssetTable {
public:
    // `assets` and `pages` must be sorted by path, byte by byte, with no path
    // twice (the generator writes them so).
    EmbeddedAssetTable(std::span<const EmbeddedAsset> assets, std::span<const CspHash> global_hashes,
                       std::span<const PageCspHashes> pages);

    // The decoded bytes of the file at `key` (a path beginning with "/"), or
    // nothing when no file has that key or its stream does not decode to
    // exactly the recorded size. Every call decodes again.
    [[nodiscard]] std::optional<std::vector<unsigned char>> get(std::string_view key) const;

    // The entry at `key` without decoding it, or null.
    [[nodiscard]] const EmbeddedAsset* find(std::string_view key) const;

    // Every entry, in table order, with its stored (compressed) stream.
    [[nodiscard]] std::span<const EmbeddedAsset> iter() const { return assets_; }

    // The policy hashes for the HTML page at `key`: every global hash, then
    // the page's own. A key that is no page of the table adds nothing.
    [[nodiscard]] std::vector<CspHash> csp_hashes(std::string_view key) const;

private:
    std::span<const EmbeddedAsset> assets_;
    std::span<const CspHash> global_hashes_;
    std::span<const PageCspHashes> pages_;
};

// The table of the page this program was built with (generated at build time).
EmbeddedAssetTable builtin_asset_table();

}  // namespace vorlen::context
