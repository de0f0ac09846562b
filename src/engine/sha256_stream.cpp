/*
 * Streams bytes into an OpenSSL SHA-256 digest held behind a private State, so callers see no
 * OpenSSL types. Construct it, call update any number of times, then call finish_hex once for the
 * lowercase hex digest.
 */
#include "engine/sha256_stream.h"

#include <openssl/evp.h>

#include <array>
#include <new>

namespace vorlen {

struct Sha256Stream::State {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    // Only allocation can fail here; treat it like any other exhaustion.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
    EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

std::string Sha256Stream::finish_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    // Each byte becomes two characters, high nibble first: 0xa7 gives "a" then "7", so SHA-256's
    // 32 bytes give 64 characters.
    for (unsigned int k = 0; k < length; ++k) {
        out.push_back(kHex[digest[k] >> 4]);
        out.push_back(kHex[digest[k] & 0x0F]);
    }
    return out;
}

}  // namespace vorlen
