#pragma once

// Moving the game installation to a folder the player picks. The installed
// version is copied and verified in a temporary folder inside the picked
// parent, which then becomes the new game root by one rename; the preference
// file records it, and from then on every command works there. The old game
// folder is never changed or removed; it is only read, so a game folder the
// launcher may not write can still be left this way.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "common/expected.h"
#include "common/flag_guard.h"
#include "common/poisoning_mutex.h"
#include "engine/engine_context.h"
#include "engine/status.h"
#include "library/enclosing_game_folder.h"
#include "net/http_client.h"
#include "platform/file_sync.h"
#include "platform/free_space.h"

namespace vorlen {

inline constexpr std::string_view kCloseGameBeforeMoving = "Close the game before changing its folder.";
inline constexpr std::string_view kChooseExistingFolder = "Choose an existing local folder.";
inline constexpr std::string_view kDestinationExistsChooseAnother =
    "The destination game folder already exists. Choose another parent folder.";
inline constexpr std::string_view kDestinationExists = "The destination game folder already exists.";
inline constexpr std::string_view kMoveTargetInsideInstallation =
    "The new game folder must be outside the current installation.";
inline constexpr std::string_view kInstallationTooLarge = "Installation is too large.";
inline constexpr std::string_view kNotEnoughSpaceToMove = "Not enough free disk space to copy the game.";
inline constexpr std::string_view kCouldNotFinishMove = "Could not finish copying the game folder.";
inline constexpr std::string_view kPreferenceNotSaved =
    "The copy is ready, but the new game folder preference could not be saved. The original folder is still "
    "active.";
inline constexpr std::string_view kNoFolderPicker = "The folder picker is not available.";

// Kept free on the new volume beyond the size of the copied version.
inline constexpr std::uint64_t kMoveSpaceMargin = 134'217'728;

// Everything the change works with, taken by the command before it starts.
struct FolderChangeWork {
    // The picker and the page's progress events.
    std::shared_ptr<AppHandle> app;
    // A copy of the current context; its root is the game root to move.
    EngineContext snapshot;
    std::filesystem::path data_dir;
    // The running operation; ended on every path before the answer.
    FlagGuard guard;
    // Where every command takes its context from; replaced at the end.
    std::shared_ptr<PoisoningMutex<EngineContext>> shared_context;
    std::string title;
    // The HTTP client settings of contexts made for the new root, so it
    // trusts what the current one trusts.
    HttpClientSettings client_settings;
    // Free space of a volume; statvfs when empty.
    platform::FreeSpaceQuery free_space;
    // Flushes a folder's entries to disk; platform::sync_directory when empty.
    platform::FolderSync sync_folder;
    // Raised when the launcher closes. While the installed files are
    // checked, copied or the copy verified, the change is then abandoned at
    // its next check and ends as a failed one does: the copy removed, the old
    // root in force, the failure (kFolderChangeAbandoned) journaled there.
    // What follows the verification is short and runs to its end. Never
    // raised when empty.
    std::shared_ptr<std::atomic<bool>> stop{};
};

// What a change did to bring the launcher to its new game root. The page
// tells the player which it was, as only the first keeps an old folder.
enum class FolderChangeOutcome {
    moved,       // copied into a new game root; the old folder is kept
    unchanged,   // the picked folder already held the current root
    taken_over,  // the old folder had gone; an installation found there is used as it is
    created,     // the old folder had gone; a new, empty game root was made
};

// The name the page reads: "moved", "unchanged", "takenOver", "created".
std::string_view outcome_name(FolderChangeOutcome outcome);

// The root the launcher works on from now on, and how it came to be.
struct NewGameRoot {
    EngineContext context;
    FolderChangeOutcome outcome;
};

// A finished change's answer: the new root's status, and what was done. A
// status still, so whatever reads the status reads this one unchanged.
struct FolderChangeAnswer : Status {
    FolderChangeOutcome outcome = FolderChangeOutcome::moved;
};

// The free space a copy of `size` bytes needs: the size and the margin, or
// kInstallationTooLarge when that sum does not fit in 64 bits.
Expected<std::uint64_t> move_space_needed(std::uint64_t size);

// The new status with what was done, nothing when the player cancelled the
// picker, or the failure's full text (journaled in the game root where the
// failure says so).
Expected<std::optional<FolderChangeAnswer>> copy_game_folder(FolderChangeWork work);

}  // namespace vorlen
