#include "library/version_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "engine/atomic_save.h"
#include "engine/game_layout.h"
#include "engine/game_root.h"
#include "engine/install_progress.h"
#include "engine/installed_verification.h"
#include "engine/path_safety.h"
#include "library/game_file_copy.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

InstallProgress moving_progress(std::uint64_t completed, std::uint64_t total) {
    return InstallProgress{std::string(kPhaseMoving), completed, total, 0, 0, std::string(kMovingMessage)};
}

// The stored release is copied byte for byte: its signature covers it.
Expected<std::string> read_stored_release(const fs::path& path) {
    VORLEN_TRY(check_path_safety(path));
    VORLEN_TRY_ASSIGN(fd, platform::open_regular_file(path, O_RDONLY, platform::LinkPolicy::refuse));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Error::from_errno();
    if (static_cast<std::uint64_t>(info.st_size) > kMaxStoredManifestBytes)
        return Error(std::string(kStoredManifestTooLarge));
    VORLEN_TRY_ASSIGN(bytes, platform::read_at_most(fd.get(), kMaxStoredManifestBytes));
    if (bytes.size() > kMaxStoredManifestBytes) return Error(std::string(kStoredManifestTooLarge));
    return bytes;
}

}  // namespace

Expected<void> copy_version(const fs::path& source_root, const EngineContext& target, const std::string& dir,
                            const Manifest& manifest, std::uint64_t total, EventSink& events) {
    VORLEN_TRY_ASSIGN(source_game, version_game_dir(source_root, dir));
    VORLEN_TRY_ASSIGN(target_game, version_game_dir(target.root, dir));
    VORLEN_TRY(create_dirs(target_game));
    // Listed folders may be empty, so they are made on their own.
    for (const auto& folder : manifest.directories) VORLEN_TRY(create_dirs(target_game / folder));

    const std::atomic<bool>& stop = *target.paused;
    std::uint64_t completed = 0;
    for (const auto& file : manifest.files) {
        const fs::path source = source_game / file.path;
        VORLEN_TRY(check_path_safety(source));
        const fs::path copy = target_game / file.path;
        VORLEN_TRY(create_dirs(copy.parent_path()));
        VORLEN_TRY(copy_game_file(source, copy, file.size, &stop));
        completed += file.size;
        emit_progress_quietly(events, moving_progress(completed, total));
    }
    if (!manifest.links.empty()) return Error(std::string(kGameReleaseHasLinks));

    VORLEN_TRY_ASSIGN(release, read_stored_release(source_game.parent_path() / kStoredManifestName));
    VORLEN_TRY(save_file_atomically(target_game.parent_path() / kStoredManifestName, release));
    // The copy counts only once it hashes right against its own copied
    // release, exactly as a launch will check it.
    auto verified = verify_installation(target, dir);
    // The verification ends on the same flag too, but with the pause's text.
    if (!verified && stop.load()) return Error(std::string(kFolderChangeAbandoned));
    return verified;
}

}  // namespace vorlen
