#include "engine/installed_verification.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/hex.h"
#include "common/lossy_utf8.h"
#include "engine/game_root.h"
#include "engine/path_safety.h"
#include "engine/release_signature.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadBlock = 131'072;

Expected<platform::UniqueFd> open_for_reading(const fs::path& path) {
    return platform::open_regular_file(path, O_RDONLY, platform::LinkPolicy::refuse);
}

Expected<std::string> sha256_of_file(int fd, std::vector<unsigned char>& block) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return Error("SHA-256 is unavailable");
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::from_errno();
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return Error("SHA-256 is unavailable");
    return encode_hex(digest, length);
}

bool is_within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

Expected<void> verify_links(const Manifest& manifest, const fs::path& game_dir) {
    std::error_code ec;
    const fs::path canonical_game = fs::canonical(game_dir, ec);
    if (ec) return Error::from_os(ec.value());
    for (const auto& link : manifest.links) {
        const fs::path path = game_dir / link.path;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return Error::from_os(ec.value());
        if (to_lossy_utf8(target.string()) != link.target) return Error(std::string(kGameLinkDamaged));
        const fs::path resolved = fs::canonical(path, ec);
        if (ec) return Error::from_os(ec.value());
        if (!is_within(resolved, canonical_game)) return Error(std::string(kGameLinkDamaged));
    }
    return {};
}

}  // namespace

Error damaged_game_file_error(std::string_view path) {
    return Error("A game file is missing or damaged: " + std::string(path) + ". Use Repair files.");
}

Expected<Manifest> load_stored_manifest(const EngineContext& context, std::string_view dir) {
    VORLEN_TRY_ASSIGN(game_dir, version_game_dir(context.root, dir));
    const fs::path path = game_dir.parent_path() / "manifest.json";
    VORLEN_TRY(check_path_safety(path));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Error::from_errno();
    if (static_cast<std::uint64_t>(info.st_size) > kMaxStoredManifestBytes)
        return Error(std::string(kStoredManifestTooLarge));
    VORLEN_TRY_ASSIGN(fd, open_for_reading(path));
    // The file may have grown since its size was read.
    VORLEN_TRY_ASSIGN(bytes, platform::read_at_most(fd.get(), kMaxStoredManifestBytes));
    if (bytes.size() > kMaxStoredManifestBytes) return Error(std::string(kStoredManifestTooLarge));
    VORLEN_TRY_ASSIGN(envelope, read_envelope(bytes));
    return verify_release(envelope, context.config, context.platform);
}

Expected<void> verify_installation(const EngineContext& context, std::string_view dir) {
    VORLEN_TRY_ASSIGN(manifest, load_stored_manifest(context, dir));
    VORLEN_TRY_ASSIGN(game_dir, version_game_dir(context.root, dir));
    std::vector<unsigned char> block(kReadBlock);
    for (const auto& file : manifest.files) {
        if (context.paused && context.paused->load()) return Error(std::string(kDownloadPaused));
        const fs::path path = game_dir / file.path;
        VORLEN_TRY(check_path_safety(path));
        VORLEN_TRY_ASSIGN(fd, open_for_reading(path));
        VORLEN_TRY_ASSIGN(digest, sha256_of_file(fd.get(), block));
        if (digest != file.sha256) return damaged_game_file_error(file.path);
    }
    return verify_links(manifest, game_dir);
}

}  // namespace vorlen
