/*
 * Carries out the steps that the folder change and the take-over share. The folder check and the
 * last look before the rename only read metadata. The layout step creates three new folders, and
 * the preference is written through the location file. The pre-rename check repeats the start's
 * path and game-folder checks, since the copy may take long.
 */
#include "library/game_root_steps.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "engine/game_layout.h"
#include "engine/path_safety.h"
#include "library/enclosing_game_folder.h"
#include "library/location_file.h"
#include "platform/entry_metadata.h"

namespace vorlen {

bool is_usable_folder(const std::filesystem::path& path) {
    // Any failed read counts as unusable, whatever its cause, so a folder the launcher may not
    // search is treated like one that is not there.
    auto meta = platform::read_target_metadata(path);
    return meta.ok() && meta->type == platform::EntryType::directory &&
           meta->reparse != platform::ReparseKind::name_surrogate;
}

Expected<void> lay_out_root(const std::filesystem::path& root) {
    for (std::string_view name : {kVersionsDirName, kDownloadsDirName, kStagingDirName}) {
        // mkdir refuses a folder that already exists, so a root cannot be laid out twice; 0777 is
        // narrowed by the process umask.
        if (::mkdir((root / name).c_str(), 0777) != 0) return Error::from_errno();
    }
    return success();
}

Expected<void> check_place_before_rename(const std::filesystem::path& parent,
                                         const std::filesystem::path& destination) {
    VORLEN_TRY(check_path_safety(parent));
    VORLEN_TRY(check_path_safety(destination));
    VORLEN_TRY(check_outside_game_folders(parent));
    if (platform::read_entry_metadata(destination).ok()) return Error(std::string(kDestinationExists));
    return success();
}

Expected<void> save_location(const FolderChangeWork& work, const std::filesystem::path& destination) {
    auto saved = save_location_file(work.data_dir, destination);
    if (!saved.ok()) return std::move(saved).error().with_context(std::string(kPreferenceNotSaved));
    return success();
}

}  // namespace vorlen
