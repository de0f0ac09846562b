/*
 * Re-verifies an installed version against its stored signed release. `load_stored_manifest` finds
 * versions/<dir>/manifest.json beside the game folder and bounds its size. It then reads the bytes
 * and passes them through `read_envelope` and `verify_release` with the context's config and
 * platform. `verify_installation` hashes every listed file on worker threads through
 * `verify_files`, `verify_file` and `sha256_of_file`. Only when all files match does it check
 * every listed symlink with `verify_links`. The workers share an atomic next index, an atomic
 * lowest failing index, and a mutex-guarded error slot that keeps the failure of the lowest index.
 */
#include "engine/installed_verification.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/lossy_utf8.h"
#include "engine/game_layout.h"
#include "engine/game_root.h"
#include "engine/path_safety.h"
#include "engine/release_signature.h"
#include "net/sha256_stream.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"
#include "platform/run_on_threads.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// 128 KiB per read; each worker allocates one buffer of this size.
constexpr std::size_t kReadBlock = 131'072;
// One reader per core up to this many: eight 128 KiB buffers at most.
constexpr unsigned kMaxVerifyThreads = 8;

Expected<platform::UniqueFd> open_for_reading(const fs::path& path) {
    // Refusing links means a symlink standing where a game file should be fails to open rather
    // than being hashed through.
    return platform::open_regular_file(path, O_RDONLY, platform::LinkPolicy::refuse);
}

Expected<std::string> sha256_of_file(int fd, std::vector<unsigned char>& block) {
    Sha256Stream digest;
    const std::span<char> buffer(reinterpret_cast<char*>(block.data()), block.size());
    for (;;) {
        VORLEN_TRY_ASSIGN(n, platform::read_up_to(fd, buffer));
        digest.update(std::string_view(buffer.data(), n));
        // A short read is taken as end of file. For example, a 300 KiB file reads 128, 128, then
        // 44 KiB and stops. A 256 KiB file reads 128, 128, then 0, and finishes after an empty
        // update.
        if (n < buffer.size()) return digest.finish_hex();
    }
}

// Compares whole path components, not characters. So /g/game/a lies within /g/game, but /g/gamex/a
// does not, even though the string starts the same.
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
    // The game folder is resolved too, so both sides of `is_within` are compared in resolved form.
    const fs::path canonical_game = fs::canonical(game_dir, ec);
    if (ec) return Error::from_os(ec.value());
    for (const auto& link : manifest.links) {
        const fs::path path = game_dir / link.path;
        // read_symlink fails when the entry is not a symlink, so a regular file in a link's place
        // is an error.
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return Error::from_os(ec.value());
        // The stored target is compared as lossy UTF-8 text, as the manifest holds it.
        if (to_lossy_utf8(target.string()) != link.target) return Error(std::string(kGameLinkDamaged));
        // canonical follows the whole chain of links and fails on a target that does not exist, so
        // a dangling link is an error.
        const fs::path resolved = fs::canonical(path, ec);
        if (ec) return Error::from_os(ec.value());
        if (!is_within(resolved, canonical_game)) return Error(std::string(kGameLinkDamaged));
    }
    return {};
}

// One game file against its digest; `block` is the caller's read buffer.
Expected<void> verify_file(const EngineContext& context, const fs::path& game_dir, const GameFile& file,
                           std::vector<unsigned char>& block, CheckedFolders& checked) {
    // Checked before each file, so a pause stops the work between files, never in the middle of
    // one.
    if (context.paused && context.paused->load()) return Error(std::string(kDownloadPaused));
    const fs::path path = game_dir / file.path;
    VORLEN_TRY(check_path_safety(path, checked));
    VORLEN_TRY_ASSIGN(fd, open_for_reading(path));
    (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint for longer read-ahead
    VORLEN_TRY_ASSIGN(digest, sha256_of_file(fd.get(), block));
    // A mismatch returns the damaged-file message naming the manifest path, not the OS error.
    if (digest != file.sha256) return damaged_game_file_error(file.path);
    return {};
}

// Hashes the files on up to kMaxVerifyThreads threads, each taking the
// next file in manifest order. The result is what a walk in manifest order
// would give: the failure of the earliest failing file. Files after a known
// failure are not started, and every file before it is always finished.
Expected<void> verify_files(const EngineContext& context, const Manifest& manifest, const fs::path& game_dir) {
    const auto& files = manifest.files;
    CheckedFolders checked;
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::size_t failed_index = files.size();  // guarded by failure_mutex; also read relaxed below
    std::atomic<std::size_t> first_failed{files.size()};
    std::optional<Error> failure;

    auto record = [&](std::size_t index, Error error) {
        std::lock_guard lock(failure_mutex);
        // Only a lower index replaces the stored failure. If file 7 fails and then file 3 fails,
        // file 3 is kept, and a later failure of file 9 is ignored.
        if (index >= failed_index) return;
        failed_index = index;
        failure = std::move(error);
        first_failed.store(index);
    };
    auto work = [&]() noexcept {
        std::size_t index = 0;
        try {
            std::vector<unsigned char> block(kReadBlock);
            // `next` only grows, so each index goes to exactly one worker. With first_failed at 5,
            // a worker drawing 6 exits at once, while one holding 4 still verifies it.
            for (index = next++; index < files.size() && index < first_failed.load(); index = next++) {
                auto verified = verify_file(context, game_dir, files[index], block, checked);
                if (!verified) record(index, std::move(verified).error());
            }
        } catch (const std::bad_alloc&) {
            record(index, Error::from_os(ENOMEM));
        } catch (const std::exception& e) {
            record(index, Error(e.what()));
        }
    };

    platform::run_on_threads(kMaxVerifyThreads, files.size(), work);
    // The error slot is read only after `run_on_threads` returns, once the workers have ended.
    if (failure) return std::move(*failure);
    return {};
}

// The signed release in the open stored manifest, verified like a freshly
// fetched one. The file may have grown since its size was read.
Expected<Manifest> read_stored_manifest(const EngineContext& context, int fd) {
    VORLEN_TRY_ASSIGN(bytes, platform::read_at_most(fd, kMaxStoredManifestBytes));
    // The size seen before opening cannot account for growth afterwards, so the count actually
    // read is checked against the bound here.
    if (bytes.size() > kMaxStoredManifestBytes) return Error(std::string(kStoredManifestTooLarge));
    VORLEN_TRY_ASSIGN(envelope, read_envelope(bytes));
    return verify_release(envelope, context.config, context.platform);
}

}  // namespace

Error damaged_game_file_error(std::string_view path) {
    return Error("A game file is missing or damaged: " + std::string(path) + ". Use Repair files.");
}

Expected<Manifest> load_stored_manifest(const EngineContext& context, std::string_view dir) {
    // The manifest sits in the parent of the game folder that `version_game_dir` returns for
    // `dir`.
    VORLEN_TRY_ASSIGN(game_dir, version_game_dir(context.root, dir));
    const fs::path path = game_dir.parent_path() / "manifest.json";
    VORLEN_TRY(check_path_safety(path));
    struct stat info {};
    // Unlike the install state, a missing manifest is an error here, not an empty result.
    if (::stat(path.c_str(), &info) != 0) return Error::from_errno();
    if (static_cast<std::uint64_t>(info.st_size) > kMaxStoredManifestBytes)
        return Error(std::string(kStoredManifestTooLarge));
    VORLEN_TRY_ASSIGN(fd, open_for_reading(path));
    return read_stored_manifest(context, fd.get());
}

Expected<Manifest> load_stored_manifest(const EngineContext& context, const RootFolder& root, std::string_view dir) {
    VORLEN_TRY_ASSIGN(game_dir, version_game_dir(root.path(), dir));
    // The size comes from fstat on the very file opened beneath the root's descriptor, so no other
    // name can stand in between the check and the read.
    VORLEN_TRY_ASSIGN(fd, root.open_file(game_dir.parent_path() / kStoredManifestName, O_RDONLY));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Error::from_errno();
    if (static_cast<std::uint64_t>(info.st_size) > kMaxStoredManifestBytes)
        return Error(std::string(kStoredManifestTooLarge));
    return read_stored_manifest(context, fd.get());
}

Expected<void> verify_installation(const EngineContext& context, std::string_view dir) {
    VORLEN_TRY_ASSIGN(manifest, load_stored_manifest(context, dir));
    VORLEN_TRY_ASSIGN(game_dir, version_game_dir(context.root, dir));
    // Links are checked only after every file has matched.
    VORLEN_TRY(verify_files(context, manifest, game_dir));
    return verify_links(manifest, game_dir);
}

}  // namespace vorlen
