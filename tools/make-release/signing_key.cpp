/*
 * Wraps an OpenSSL Ed25519 key: generate and load create a SigningKey sharing ownership of the
 * EVP_PKEY, which save, public_key_hex and sign then only read. Load and save failures return
 * Errors carrying OpenSSL's or errno's reason, while public_key_hex and sign signal failure with
 * an empty result.
 */
#include "make-release/signing_key.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>

#include "common/hex.h"
#include "platform/regular_file.h"

namespace vorlen::release_builder {
namespace {

// Takes the oldest error queued on this thread and clears the rest, so a later failure is not
// reported with a stale reason.
std::string openssl_reason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown OpenSSL failure";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Closing the FILE from fdopen also closes the descriptor beneath it.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Expected<SigningKey> SigningKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) return Error(openssl_reason()).with_context("Cannot generate an Ed25519 key.");
    return SigningKey(std::shared_ptr<EVP_PKEY>(key, &EVP_PKEY_free));
}

Expected<SigningKey> SigningKey::load(const std::filesystem::path& pem) {
    // A key behind a link is fine; a pipe or a device in its place is not.
    auto opened = platform::open_regular_file(pem, O_RDONLY, platform::LinkPolicy::follow);
    if (!opened) return std::move(opened).error().with_context("Cannot open the private key " + pem.string() + ".");
    // Once fdopen succeeds the FILE owns this descriptor, so only the failure path closes it by
    // hand.
    const int fd = opened->release();
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
    if (!file) {
        const Error error = Error::from_errno();
        ::close(fd);
        return error.with_context("Cannot open the private key " + pem.string() + ".");
    }
    EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr);
    if (key == nullptr)
        return Error(openssl_reason()).with_context("Cannot read the private key " + pem.string() + ".");
    // The key is owned before the type check, so a non-Ed25519 key is freed on that early return.
    std::shared_ptr<EVP_PKEY> owned(key, &EVP_PKEY_free);
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519)
        return Error("The private key " + pem.string() + " is not an Ed25519 key.");
    return SigningKey(std::move(owned));
}

Expected<void> SigningKey::save(const std::filesystem::path& pem) const {
    // O_EXCL makes creation fail when the path exists; mode 0600 gives access to the owner alone.
    const int fd = ::open(pem.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Error::from_errno().with_context("Cannot create the private key file " + pem.string() + ".");
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "wb"));
    if (!file) {
        const Error error = Error::from_errno();
        ::close(fd);
        ::unlink(pem.c_str());
        return error.with_context("Cannot create the private key file " + pem.string() + ".");
    }
    bool written = PEM_write_PrivateKey(file.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // The reason is read right after the PEM write, while OpenSSL's queue still holds it; a later
    // fflush or fsync failure falls back to errno instead.
    std::string reason = written ? std::string() : openssl_reason();
    written = written && std::fflush(file.get()) == 0 && ::fsync(fd) == 0;
    if (!written) {
        if (reason.empty()) reason = Error::from_errno().text();
        // The FILE is closed before the partial file is unlinked.
        file.reset();
        ::unlink(pem.c_str());
        return Error(reason).with_context("Cannot write the private key file " + pem.string() + ".");
    }
    return success();
}

std::string SigningKey::public_key_hex() const {
    std::uint8_t raw[32];
    std::size_t size = sizeof raw;
    // Any export failure, or a size other than 32 bytes, yields an empty string.
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &size) != 1 || size != sizeof raw) return {};
    return encode_hex(raw, size);
}

std::vector<std::uint8_t> SigningKey::sign(std::span<const std::uint8_t> message) const {
    std::vector<std::uint8_t> signature(64);
    std::size_t size = signature.size();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 signs the whole message in one pass, so no digest is named; any failure clears the
    // error queue and returns an empty vector.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()) != 1 || size != 64) {
        ERR_clear_error();
        return {};
    }
    return signature;
}

}  // namespace vorlen::release_builder
