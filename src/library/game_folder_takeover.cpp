#include "library/game_folder_takeover.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "engine/atomic_save.h"
#include "engine/game_layout.h"
#include "engine/game_root.h"
#include "engine/install_state.h"
#include "engine/installed_verification.h"
#include "engine/path_safety.h"
#include "engine/status.h"
#include "library/enclosing_game_folder.h"
#include "library/game_root_steps.h"
#include "library/move_folder.h"
#include "platform/canonical_path.h"
#include "platform/entry_metadata.h"
#include "platform/file_sync.h"
#include "platform/rename.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// A game root of this launcher whose current version, if any, has a stored
// release that checks out against this launcher's key and game.
Expected<void> check_game_root(const EngineContext& found) {
    if (!is_usable_folder(found.root) || !holds_game_root_layout(found.root))
        return Error(std::string(kDestinationExistsChooseAnother));
    VORLEN_TRY_ASSIGN(state, load_state(found.root));
    if (state.current) VORLEN_TRY(load_stored_manifest(found, state.current->directory));
    return success();
}

// Laid out in a move folder beside it and renamed into place, so a failure
// leaves nothing behind and a folder that appeared meanwhile is never
// replaced. Its state file marks it as a game root from the start; the gone
// root's history cannot be read, so it begins empty. Its folders are on disk
// before the rename, and the rename before the preference names it.
Expected<void> make_empty_root(const fs::path& parent, const fs::path& destination, const platform::FolderSync& sync) {
    VORLEN_TRY_ASSIGN(move, MoveFolder::create(parent));
    VORLEN_TRY(lay_out_root(move.path()));
    VORLEN_TRY(save_file_atomically(move.path() / kStateFileName, serialize_install_state(InstallState{})));
    VORLEN_TRY(sync(move.path()));
    VORLEN_TRY(check_place_before_rename(parent, destination));
    auto renamed = platform::rename_no_replace_or_checked(move.path(), destination);
    if (!renamed.ok()) return std::move(renamed).error().with_context(std::string(kCouldNotFinishMove));
    move.mark_renamed();
    return sync(parent);
}

}  // namespace

Expected<NewGameRoot> take_over_game_folder(const FolderChangeWork& work, const fs::path& chosen) {
    const EngineContext& snapshot = work.snapshot;
    VORLEN_TRY_ASSIGN(picked, platform::canonical_path(chosen));
    // The game folder itself, picked where its parent was asked for (the
    // picker completes a typed path to a folder's only entry), is what the
    // player means. Whichever it is, the game folder must not lie within
    // another game's files, which would take it along when deleted.
    const bool picked_game_folder = holds_game_root_layout(picked);
    const fs::path parent = picked_game_folder ? picked.parent_path() : picked;
    const fs::path destination = picked_game_folder ? picked : picked / snapshot.config.id;
    VORLEN_TRY(check_outside_game_folders(parent));
    const auto refused = [&destination](Error cause) {
        return std::move(cause).with_context(destination.string()).with_context(std::string(kGameFolderNotUsable));
    };
    if (auto safe = check_path_safety(destination); !safe.ok()) return refused(std::move(safe).error());
    VORLEN_TRY_ASSIGN(found, create_engine(destination, snapshot.config, snapshot.platform, work.client_settings));

    const bool found_there = platform::read_entry_metadata(destination).ok();
    if (found_there) {
        if (auto usable = check_game_root(found); !usable.ok()) return refused(std::move(usable).error());
    } else {
        const platform::FolderSync sync = work.sync_folder ? work.sync_folder : &platform::sync_directory;
        VORLEN_TRY(make_empty_root(parent, destination, sync));
    }
    // Held while the preference changes, so that no other launcher works in
    // the folder meanwhile.
    auto lock = prepare_game_root(destination);
    if (!lock.ok()) return refused(std::move(lock).error());
    if (auto status = read_status(found); !status.ok()) return refused(std::move(status).error());
    VORLEN_TRY(save_location(work, destination));
    return NewGameRoot{std::move(found), found_there ? FolderChangeOutcome::taken_over : FolderChangeOutcome::created};
}

}  // namespace vorlen
