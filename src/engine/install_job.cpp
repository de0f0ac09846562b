#include "engine/install_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <unordered_set>

#include "engine/atomic_save.h"
#include "engine/chunk_transfer.h"
#include "engine/file_assembly.h"
#include "engine/game_layout.h"
#include "engine/game_root.h"
#include "engine/install_progress.h"
#include "engine/install_prune.h"
#include "engine/installed_verification.h"
#include "engine/release_fetch.h"
#include "engine/root_folder.h"
#include "engine/version_flush.h"
#include "platform/free_space.h"
#include "platform/secure_random.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

// Clashes are drawn again; this many in a row mean something else is wrong.
constexpr int kNameAttempts = 64;

Error paused_error() { return Error(std::string(kDownloadPaused)); }

// Creates and deletes a temporary file in the root, named like the
// temporary files of the crash-safe save.
Expected<void> probe_writable(const RootFolder& root) {
    VORLEN_TRY_ASSIGN(name, platform::random_file_name(kTemporaryFilePrefix));
    const auto path = root.path() / name;
    VORLEN_TRY(root.create_file(path, O_WRONLY, 0644));
    return root.remove_file(path);
}

// The staging folder of this job: removed on every way out unless it was
// moved into `versions`, from the root's descriptor.
class StagingFolder {
public:
    static Expected<StagingFolder> create(const RootFolder& root) {
        for (int attempt = 0;; ++attempt) {
            VORLEN_TRY_ASSIGN(name, platform::random_file_name(kStagingPrefix));
            auto path = root.path() / kStagingDirName / name;
            auto made = root.make_folder(path);
            if (made) return StagingFolder(root, std::move(path));
            if (made.error().os_code() != EEXIST || attempt + 1 >= kNameAttempts) return std::move(made).error();
        }
    }

    StagingFolder(StagingFolder&& other) noexcept
        : root_(other.root_), path_(std::move(other.path_)), owned_(other.owned_) {
        other.owned_ = false;
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder() {
        if (owned_) (void)root_.remove_tree(path_);
    }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    void mark_moved() { owned_ = false; }

private:
    StagingFolder(const RootFolder& root, std::filesystem::path path) : root_(root), path_(std::move(path)) {}

    const RootFolder& root_;
    std::filesystem::path path_;
    bool owned_ = true;
};

Expected<std::uint64_t> space_need(const Manifest& manifest, const std::vector<const Chunk*>& pending) {
    std::uint64_t need = manifest.total_bytes;
    for (const Chunk* chunk : pending)
        if (__builtin_add_overflow(need, chunk->size, &need)) return Error(std::string(kReleaseTooLarge));
    return need;
}

// The volume of the held root, not of whatever its path leads to by now.
Expected<std::uint64_t> free_space_of(const RootFolder& root) {
    VORLEN_TRY_ASSIGN(folder, root.open_folder(root.path()));
    return platform::free_space_of(folder.get());
}

Expected<void> check_free_space(const RootFolder& root, std::uint64_t need, const platform::FreeSpaceQuery& query) {
    VORLEN_TRY_ASSIGN(available, query ? query(root.path()) : free_space_of(root));
    std::uint64_t required = 0;
    if (__builtin_add_overflow(need, kFreeSpaceMargin, &required)) return Error(std::string(kReleaseTooLarge));
    if (available < required) return Error(not_enough_space_message(required));
    return success();
}

// Chunks of the recorded versions by sha256: where in which installed file
// each one lies. The current version comes first; the first occurrence wins.
// Only the held root's own manifests count: its files are the ones the job
// opens beneath it.
LocalChunkMap build_local_chunk_map(const EngineContext& context, const RootFolder& root, const InstallState& state) {
    LocalChunkMap map;
    for (const auto* installed : {&state.current, &state.previous}) {
        if (!installed->has_value()) continue;
        auto manifest = load_stored_manifest(context, root, (*installed)->directory);
        auto game_dir = version_game_dir(root.path(), (*installed)->directory);
        if (!manifest || !game_dir) continue;
        for (const GameFile& file : manifest->files) {
            std::uint64_t offset = 0;
            for (const Chunk& chunk : file.chunks) {
                map.try_emplace(chunk.sha256, LocalChunk{*game_dir / file.path, offset, chunk.size});
                offset += chunk.size;
            }
        }
    }
    return map;
}

Expected<void> create_staged_folders(const RootFolder& root, const std::filesystem::path& game,
                                     const Manifest& manifest) {
    VORLEN_TRY(root.make_folder(game));
    for (const std::string& directory : manifest.directories) VORLEN_TRY(root.make_folders(game / directory));
    return success();
}

Expected<std::string> version_folder_name(const Envelope& envelope) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) return Error("The system clock is set before 1970.");
    // Whole nanoseconds in decimal, written as seconds and nine digits so
    // no 64-bit product can overflow.
    std::string digits = std::to_string(now.tv_nsec);
    if (now.tv_sec > 0) digits = std::to_string(now.tv_sec) + std::string(9 - digits.size(), '0') + digits;
    return sha256_hex(envelope.payload) + "-" + digits;
}

Expected<Status> install(const EngineContext& context, EventSink& events, const InstallSeams& seams) {
    const auto& root = context.root;
    auto lock = prepare_game_root(root);
    if (!lock) return name_unwritable_root(std::move(lock).error(), root);
    // The folder the lock was taken in, held open since it was made or
    // found. From here on, everything that decides what the job writes,
    // keeps or reports is read in the folder held, never by its path: a
    // folder moved or replaced meanwhile neither lends this job its contents
    // nor has this job's versions pruned by its state.
    const RootFolder& root_folder = lock->folder();
    if (seams.after_lock) seams.after_lock();
    if (is_game_running(root_folder)) return Error(std::string(kCloseGameBeforeUpdating));
    if (context.paused->load()) return paused_error();
    (void)emit_install_progress(events, checking_progress());

    VORLEN_TRY_ASSIGN(release, fetch_signed_release(context));
    const Manifest& manifest = release.manifest;
    VORLEN_TRY_ASSIGN(state, load_state(root_folder));
    VORLEN_TRY(refuse_older_release(manifest, state));
    VORLEN_TRY(check_installable(manifest, context.platform));
    prune_install_root(root_folder, state, false);
    remove_stale_staging(root_folder);
    VORLEN_TRY(clean_chunk_store(root_folder));

    const auto pending = unique_chunks(manifest.files);
    VORLEN_TRY_ASSIGN(need, space_need(manifest, pending));
    VORLEN_TRY(check_free_space(root_folder, need, seams.free_space));
    {
        auto probed = probe_writable(root_folder);
        if (!probed) return std::move(probed).error().with_context(std::string(kFolderNotWritable));
    }
    const LocalChunkMap local = build_local_chunk_map(context, root_folder, state);

    VORLEN_TRY_ASSIGN(staging, StagingFolder::create(root_folder));
    const auto staged_game = staging.path() / kGameDirName;
    VORLEN_TRY(create_staged_folders(root_folder, staged_game, manifest));

    std::unordered_set<std::string> seen;
    AssemblyCounters counters;
    auto last_emission = std::chrono::steady_clock::now();
    VORLEN_TRY(assemble_game_files(context, root_folder, pending, local, manifest, staged_game, events, seen,
                                   last_emission, counters, {}, seams.check_probe));

    if (context.paused->load()) return paused_error();
    if (is_game_running(root_folder)) return Error(std::string(kCloseGameBeforeFinishing));
    VORLEN_TRY(
        save_file_atomically(root_folder, staging.path() / kStoredManifestName, serialize_envelope(release.envelope)));

    VORLEN_TRY_ASSIGN(name, version_folder_name(release.envelope));
    const auto destination = root / kVersionsDirName / name;
    if (seams.before_switch) seams.before_switch();
    // Between the folders held open beneath the root: `versions` swapped for
    // a link fails the switch instead of carrying the game elsewhere. Under
    // the root lock nothing else makes names in `versions`, so where the
    // filesystem cannot refuse to replace by itself, a check will do.
    if (auto moved = root_folder.rename_no_replace(staging.path(), destination); !moved)
        return std::move(moved).error().with_context(std::string(kCouldNotFinishInstallation));
    staging.mark_moved();
    // The state may name the folder only once it survives a power cut; the
    // staging folder lost the entry, so it is flushed too.
    const platform::FolderSync sync = seams.sync_folder ? seams.sync_folder : [&](const std::filesystem::path& folder) {
        return root_folder.sync_folder(folder);
    };
    VORLEN_TRY(flush_version_folders(root, name, manifest, sync));
    VORLEN_TRY(sync(root / kStagingDirName));

    // From here a stop leaves the new folder unrecorded; the next job's
    // clean-up removes it.
    if (context.paused->load()) return paused_error();
    InstallState next;
    next.current = Installed{name, manifest.version, manifest.sequence};
    next.highest_sequence = std::max(state.highest_sequence, manifest.sequence);
    VORLEN_TRY(save_state(root_folder, next));
    prune_install_root(root_folder, next, true);

    InstallProgress complete;
    complete.phase = std::string(kPhaseComplete);
    complete.completed = counters.completed;
    complete.total = manifest.total_bytes;
    complete.downloaded = counters.downloaded.load();
    complete.reused = counters.reused;
    complete.message = std::string(kCompleteMessage);
    emit_progress_quietly(events, std::move(complete));
    return read_status(context, root_folder);
}

}  // namespace

std::string not_enough_space_message(std::uint64_t required) {
    std::array<char, 64> number{};
    std::snprintf(number.data(), number.size(), "%.1f", static_cast<double>(required) / 1e9);
    return std::string(kNotEnoughSpacePrefix) + number.data() + std::string(kNotEnoughSpaceSuffix);
}

Expected<Status> run_install(const EngineContext& context, EventSink& events, const InstallSeams& seams) {
    try {
        return install(context, events, seams);
    } catch (const std::bad_alloc&) {
        return Error::from_os(ENOMEM);
    } catch (const std::exception& e) {
        return Error(e.what());
    }
}

}  // namespace vorlen
