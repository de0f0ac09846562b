#pragma once

// An Ed25519 private key for signing releases, held by OpenSSL.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/expected.h"

using EVP_PKEY = struct evp_pkey_st;

namespace vorlen::release_builder {

class SigningKey {
public:
    static Expected<SigningKey> generate();
    // A PEM file holding an Ed25519 private key (PKCS #8).
    static Expected<SigningKey> load(const std::filesystem::path& pem);

    // Writes the key as PEM to a new file readable by its owner alone; an
    // existing file is never replaced, so a signing key cannot be lost.
    Expected<void> save(const std::filesystem::path& pem) const;

    // The 32-byte public key as 64 lowercase hexadecimal digits, the form the
    // launcher configuration's publicKey takes.
    std::string public_key_hex() const;

    // The 64-byte Ed25519 signature of `message`.
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const;

private:
    explicit SigningKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace vorlen::release_builder
