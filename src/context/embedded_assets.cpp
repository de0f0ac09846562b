/*
 * Looks up and decompresses the embedded files and gathers their policy hashes. Both lookups
 * binary-search spans sorted by path, so they rely on the constructor's sorting precondition. The
 * table holds only views; get allocates a fresh buffer on each call.
 */
#include "context/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace vorlen::context {

EmbeddedAssetTable::EmbeddedAssetTable(std::span<const EmbeddedAsset> assets, std::span<const CspHash> global_hashes,
                                       std::span<const PageCspHashes> pages)
    : assets_(assets), global_hashes_(global_hashes), pages_(pages) {}

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view key) const {
    // lower_bound finds the first path not below key; the exact compare then rejects a neighbour
    // that merely sorts next to it.
    auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                               [](const EmbeddedAsset& a, std::string_view k) { return a.path < k; });
    if (it == assets_.end() || it->path != key) return nullptr;
    return &*it;
}

std::optional<std::vector<unsigned char>> EmbeddedAssetTable::get(std::string_view key) const {
    const EmbeddedAsset* asset = find(key);
    if (asset == nullptr) return std::nullopt;
    // The decoded size is known, so one pass into a buffer of exactly that
    // size; a stream that would give more, or ends early, is damaged.
    std::vector<unsigned char> out(static_cast<std::size_t>(asset->size));
    // An empty vector's data() may be null, so for a zero-length file the decoder is given this
    // byte's address instead.
    unsigned char empty = 0;
    std::size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(asset->stream.size(), asset->stream.data(), &decoded,
                                          out.empty() ? &empty : out.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != out.size()) return std::nullopt;
    return out;
}

std::vector<CspHash> EmbeddedAssetTable::csp_hashes(std::string_view key) const {
    std::vector<CspHash> hashes(global_hashes_.begin(), global_hashes_.end());
    auto it = std::lower_bound(pages_.begin(), pages_.end(), key,
                               [](const PageCspHashes& p, std::string_view k) { return p.path < k; });
    if (it != pages_.end() && it->path == key) hashes.insert(hashes.end(), it->hashes.begin(), it->hashes.end());
    return hashes;
}

}  // namespace vorlen::context
