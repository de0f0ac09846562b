/*
 * Builds an EmbeddedAssetTable for tests from in-memory files. Each file's bytes are
 * Brotli-compressed, hashed with SHA-256 and stored with their original size. The entries and the
 * per-page hash lists refer to storage the fixture owns, so the fixture cannot be copied and must
 * outlive every table it hands out.
 */
#pragma once

// A small embedded asset table made at test time from in-memory files, so
// tests see exactly the files they name.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "context/embedded_assets.h"

namespace vorlen::context::testing {

// Computes the raw 32-byte SHA-256 digest with OpenSSL's one-shot EVP_Digest. Tests compare it
// with the digest each asset records.
inline std::array<unsigned char, 32> sha256_of(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

// Compresses at quality 5 with the default window. The buffer starts at Brotli's worst-case bound
// plus some slack. BrotliEncoderCompress overwrites size with the number of bytes it wrote, and
// resize trims the string to that length.
inline std::string brotli(std::string_view bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
    std::string out(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                          reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

class AssetTableFixture {
public:
    struct File {
        std::string path;
        std::string bytes;
    };

    // Both the files and the page hash lists are sorted by path before they are stored. The
    // built-in table's test expects this same sorted, unique order.
    AssetTableFixture(std::initializer_list<File> list, std::vector<CspHash> global = {},
                      std::vector<std::pair<std::string, std::vector<CspHash>>> pages = {})
        : global_(std::move(global)) {
        std::vector<File> files(list);
        std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
        for (File& f : files) {
            paths_.push_back(f.path);
            streams_.push_back(brotli(f.bytes));
            // The reference is taken from the deque after the push, so the span points at the
            // stored string and not at the temporary that brotli returned.
            const std::string& s = streams_.back();
            assets_.push_back(EmbeddedAsset{paths_.back(),
                                            {reinterpret_cast<const unsigned char*>(s.data()), s.size()},
                                            f.bytes.size(),
                                            sha256_of(f.bytes)});
        }
        std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [path, hashes] : pages) {
            paths_.push_back(path);
            page_hashes_.push_back(std::move(hashes));
            pages_.push_back(PageCspHashes{paths_.back(), page_hashes_.back()});
        }
    }

    AssetTableFixture(const AssetTableFixture&) = delete;
    AssetTableFixture& operator=(const AssetTableFixture&) = delete;

    // Each call builds a fresh table over the current entries, so any damage done through assets()
    // shows up in the next table returned.
    [[nodiscard]] EmbeddedAssetTable table() const { return EmbeddedAssetTable(assets_, global_, pages_); }
    // Entries can be damaged to see how the table copes.
    std::vector<EmbeddedAsset>& assets() { return assets_; }

private:
    // Holds both the file paths and the page paths. A deque keeps earlier strings in place as more
    // are appended, so the views the entries hold stay valid.
    std::deque<std::string> paths_;
    std::deque<std::string> streams_;
    std::deque<std::vector<CspHash>> page_hashes_;
    std::vector<EmbeddedAsset> assets_;
    std::vector<CspHash> global_;
    std::vector<PageCspHashes> pages_;
};

}  // namespace vorlen::context::testing
