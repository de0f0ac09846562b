#include "library/game_folder_change.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "engine/atomic_save.h"
#include "engine/error_journal.h"
#include "engine/game_layout.h"
#include "engine/game_root.h"
#include "engine/install_progress.h"
#include "engine/install_state.h"
#include "engine/installed_verification.h"
#include "engine/path_safety.h"
#include "engine/version_flush.h"
#include "library/enclosing_game_folder.h"
#include "library/game_file_copy.h"
#include "library/game_folder_takeover.h"
#include "library/game_root_steps.h"
#include "library/location_file.h"
#include "library/move_folder.h"
#include "library/root_lock_for_copy.h"
#include "library/version_copy.h"
#include "platform/canonical_path.h"
#include "platform/entry_metadata.h"
#include "platform/file_sync.h"
#include "platform/rename.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// Component by component, so that "/games/vorlen2" is not inside
// "/games/vorlen". A path counts as inside itself.
bool is_same_or_inside(const fs::path& inner, const fs::path& outer) {
    auto [outer_end, inner_pos] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outer_end == outer.end();
}

// The picked folder must be an existing local folder. When it cannot even
// be looked at (a folder on the way that the launcher may not search, a
// mount closed to its user), the system's reason goes with the refusal:
// the folder may well exist.
Expected<void> check_chosen_folder(const fs::path& chosen) {
    if (!chosen.is_absolute()) return Error(std::string(kChooseExistingFolder));
    auto meta = platform::read_target_metadata(chosen);
    if (!meta.ok()) {
        const auto code = meta.error().os_code();
        if (code == ENOENT || code == ENOTDIR) return Error(std::string(kChooseExistingFolder));
        return std::move(meta).error().with_context(std::string(kChooseExistingFolder));
    }
    if (meta->type != platform::EntryType::directory || meta->reparse == platform::ReparseKind::name_surrogate)
        return Error(std::string(kChooseExistingFolder));
    return success();
}

bool entry_exists(const fs::path& path) { return platform::read_target_metadata(path).ok(); }

// A state that cannot be read counts as an installation: the change then
// refuses it as damaged rather than look elsewhere.
bool holds_installed_version(const fs::path& root) {
    auto state = load_state(root);
    return !state.ok() || state->current.has_value();
}

// The picked folder is a game folder itself, or holds an entry of the game's
// name; either way not the current root.
bool points_at_another_game_folder(const fs::path& parent, const fs::path& destination, const fs::path& current_root) {
    if (holds_game_root_layout(parent)) return parent != current_root;
    if (!entry_exists(destination)) return false;
    auto existing = platform::canonical_path(destination);
    return !existing.ok() || *existing != current_root;
}

bool stopped(const FolderChangeWork& work) { return work.stop && work.stop->load(); }

Expected<void> check_free_space(const FolderChangeWork& work, const fs::path& folder, std::uint64_t size) {
    const auto query = work.free_space ? work.free_space : platform::FreeSpaceQuery(&platform::free_space);
    VORLEN_TRY_ASSIGN(required, move_space_needed(size));
    VORLEN_TRY_ASSIGN(available, query(folder));
    if (available < required) return Error(std::string(kNotEnoughSpaceToMove));
    return success();
}

// Everything between the picked folder and the saved preference, under the
// root lock of the current root. The context of the new root, or the
// failure, which the caller journals in the current root. On a failure
// before the rename, the move folder is removed and nothing else has changed.
Expected<NewGameRoot> move_installation(const FolderChangeWork& work, const fs::path& chosen) {
    const EngineContext& snapshot = work.snapshot;
    const fs::path& root = snapshot.root;

    VORLEN_TRY(check_chosen_folder(chosen));
    VORLEN_TRY(check_path_safety(chosen));
    // A game folder that has gone holds nothing to move: the player is
    // pointing the launcher at where the game is now, or at a new folder.
    if (root != work.data_dir / "library" && !is_usable_folder(root)) return take_over_game_folder(work, chosen);

    VORLEN_TRY_ASSIGN(lock, lock_root_for_copy(root));
    // The game may have started while the picker was open.
    if (is_game_running(root)) return Error(std::string(kCloseGameBeforeMoving));

    VORLEN_TRY_ASSIGN(parent, platform::canonical_path(chosen));
    VORLEN_TRY_ASSIGN(current_root, platform::canonical_path(root));
    const fs::path destination = parent / snapshot.config.id;
    VORLEN_TRY(check_path_safety(destination));
    // With no game here to copy (a first start, or a default folder laid out
    // again after the game was moved away), a game folder the player points
    // at is where the game is now: it is taken over as it is, not downloaded
    // again.
    if (!holds_installed_version(root) && points_at_another_game_folder(parent, destination, current_root))
        return take_over_game_folder(work, chosen);
    if (entry_exists(destination)) {
        VORLEN_TRY_ASSIGN(existing, platform::canonical_path(destination));
        // The game already lives there: nothing to copy or record.
        if (existing == current_root) return NewGameRoot{clone_context(snapshot), FolderChangeOutcome::unchanged};
        return Error(std::string(kDestinationExistsChooseAnother));
    }
    if (is_same_or_inside(parent, current_root) || is_same_or_inside(current_root, destination))
        return Error(std::string(kMoveTargetInsideInstallation));
    VORLEN_TRY(check_outside_game_folders(parent));

    VORLEN_TRY_ASSIGN(state, load_state(root));
    state.previous.reset();
    // A damaged installation is refused before anything is written.
    std::optional<Manifest> manifest;
    std::uint64_t total = 0;
    if (state.current) {
        VORLEN_TRY_ASSIGN(stored, load_stored_manifest(snapshot, state.current->directory));
        // Closing the launcher also raises the pause flag, which ends this
        // check with the pause's text.
        auto verified = verify_installation(snapshot, state.current->directory);
        if (!verified) return stopped(work) ? Error(std::string(kFolderChangeAbandoned)) : std::move(verified).error();
        total = stored.total_bytes;
        manifest = std::move(stored);
    }
    VORLEN_TRY(check_free_space(work, parent, total));

    VORLEN_TRY_ASSIGN(move, MoveFolder::create(parent));
    VORLEN_TRY_ASSIGN(copy_context,
                      create_engine(move.path(), snapshot.config, snapshot.platform, work.client_settings));
    // The copy's context serves this change alone, so its pause flag can be
    // the stop flag: the copy and its verification then end on it.
    if (work.stop) copy_context.paused = work.stop;
    VORLEN_TRY(lay_out_root(move.path()));
    EventSink& events = work.app->events();
    emit_progress_quietly(events,
                          InstallProgress{std::string(kPhaseMoving), 0, total, 0, 0, std::string(kMovingMessage)});
    if (manifest) VORLEN_TRY(copy_version(root, copy_context, state.current->directory, *manifest, total, events));
    VORLEN_TRY(save_file_atomically(move.path() / kStateFileName, serialize_install_state(state)));
    // The copy's files are flushed as they are written; the folders that
    // lead to them are flushed here, so the new root is whole on disk before
    // the preference names it.
    const platform::FolderSync sync = work.sync_folder ? work.sync_folder : &platform::sync_directory;
    if (manifest) VORLEN_TRY(flush_version_folders(move.path(), state.current->directory, *manifest, sync));

    if (is_game_running(root)) return Error(std::string(kCloseGameBeforeMoving));
    VORLEN_TRY(check_place_before_rename(parent, destination));
    // Never replaces a folder that appeared meanwhile; where the filesystem
    // cannot refuse by itself, the destination is looked up once more.
    auto renamed = platform::rename_no_replace_or_checked(move.path(), destination);
    if (!renamed.ok()) return std::move(renamed).error().with_context(std::string(kCouldNotFinishMove));
    move.mark_renamed();

    // From here on the new root stays on disk whatever fails.
    VORLEN_TRY(sync(parent));
    VORLEN_TRY_ASSIGN(moved, create_engine(destination, snapshot.config, snapshot.platform, work.client_settings));
    VORLEN_TRY(read_status(moved));
    VORLEN_TRY(save_location(work, destination));
    return NewGameRoot{std::move(moved), FolderChangeOutcome::moved};
}

Expected<std::optional<FolderChangeAnswer>> change_folder(FolderChangeWork& work) {
    const fs::path& root = work.snapshot.root;
    if (is_game_running(root)) return Error(std::string(kCloseGameBeforeMoving));
    FolderPicker* picker = work.app ? work.app->folder_picker() : nullptr;
    if (!picker) return Error(std::string(kNoFolderPicker));
    // The player picks the game folder's new parent; the current one is
    // the natural place to start from.
    VORLEN_TRY_ASSIGN(picked, picker->pick_folder(work.title, root.parent_path()));
    if (!picked) return std::optional<FolderChangeAnswer>();

    auto moved = move_installation(work, *picked);
    if (!moved.ok()) return Error(log_error(root, moved.error()));

    auto status = read_status(moved->context);
    if (!status.ok()) return Error(log_error(moved->context.root, status.error()));
    auto replaced = work.shared_context->with_lock([&](EngineContext& current) {
        current = std::move(moved->context);
        return true;
    });
    if (!replaced) return Error(std::string(kInstallationStateUnavailable));
    return std::optional<FolderChangeAnswer>(FolderChangeAnswer{std::move(*status), moved->outcome});
}

}  // namespace

Expected<std::uint64_t> move_space_needed(std::uint64_t size) {
    std::uint64_t required = 0;
    if (__builtin_add_overflow(size, kMoveSpaceMargin, &required)) return Error(std::string(kInstallationTooLarge));
    return required;
}

std::string_view outcome_name(FolderChangeOutcome outcome) {
    switch (outcome) {
        case FolderChangeOutcome::moved: return "moved";
        case FolderChangeOutcome::unchanged: return "unchanged";
        case FolderChangeOutcome::taken_over: return "takenOver";
        case FolderChangeOutcome::created: return "created";
    }
    return "moved";
}

Expected<std::optional<FolderChangeAnswer>> copy_game_folder(FolderChangeWork work) {
    auto answer = change_folder(work);
    work.guard.release();
    return answer;
}

}  // namespace vorlen
