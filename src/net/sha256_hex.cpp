#include "net/sha256_hex.h"

#include <openssl/evp.h>

#include <new>

#include "common/hex.h"

namespace vorlen {

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest picks the processor's SHA instructions where present. With
    // SHA-256 it fails only when it cannot allocate its context.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    return encode_hex(digest, length);
}

}  // namespace vorlen
