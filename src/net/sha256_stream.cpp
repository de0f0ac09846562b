#include "net/sha256_stream.h"

#include <openssl/evp.h>

#include <array>
#include <new>

#include "common/hex.h"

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

// With a live SHA-256 context the calls below fail only when OpenSSL cannot
// allocate, which is treated like the constructor's exhaustion.
void Sha256Stream::update(std::string_view bytes) {
    if (EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
}

std::string Sha256Stream::finish_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length) != 1) throw std::bad_alloc();
    return encode_hex(digest.data(), length);
}

}  // namespace vorlen
