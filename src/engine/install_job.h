#pragma once

// The one job behind Install, Update, Resume and Repair: builds a complete
// new version folder from the newest signed release, taking every chunk it
// can from verified local bytes, then switches the install state to it and
// removes what is no longer needed.

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/event_sink.h"
#include "common/expected.h"
#include "engine/engine_context.h"
#include "engine/manifest_validation.h"
#include "engine/shared_file_check.h"
#include "engine/status.h"
#include "engine/unwritable_root.h"
#include "platform/file_sync.h"
#include "platform/free_space.h"

namespace vorlen {

inline constexpr std::string_view kCloseGameBeforeUpdating = "Close the game before updating or repairing it.";
inline constexpr std::string_view kReleaseTooLarge = "Release too large.";
// Followed by the required gigabytes with one decimal and kNotEnoughSpaceSuffix.
inline constexpr std::string_view kNotEnoughSpacePrefix = "Not enough free disk space. At least ";
inline constexpr std::string_view kNotEnoughSpaceSuffix = " GB is needed to safely stage and verify this update.";
inline constexpr std::string_view kCloseGameBeforeFinishing =
    "Close the game before finishing installation. Resume to try again.";
inline constexpr std::string_view kCouldNotFinishInstallation =
    "Could not finish installation. A file may be locked by security software. Resume to retry.";

// Kept free beyond what the staged files and the chunk store need.
inline constexpr std::uint64_t kFreeSpaceMargin = 128u << 20;

struct InstallSeams {
    // How much space the volume of the root has left; fstatvfs of the held
    // root when empty.
    platform::FreeSpaceQuery free_space{};
    // Runs once the root is locked and held open, before anything is read
    // in it; tests move the root there, as a player may while the release
    // is on its way.
    std::function<void()> after_lock{};
    // Flushes a folder's entries to disk; from the root's descriptor when empty.
    platform::FolderSync sync_folder{};
    // Runs just before the staging folder is moved into `versions`; tests
    // change the root there.
    std::function<void()> before_switch{};
    // Runs before each block the final check of shared files reads.
    CheckProbe check_probe{};
};

// Runs the whole job under the root lock; the answer is the status after it.
Expected<Status> run_install(const EngineContext& context, EventSink& events, const InstallSeams& seams = {});

// The free-space refusal for `required` bytes, in decimal gigabytes rounded
// to one place.
std::string not_enough_space_message(std::uint64_t required);

}  // namespace vorlen
