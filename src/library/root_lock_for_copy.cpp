#include "library/root_lock_for_copy.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <utility>

#include "engine/game_layout.h"
#include "engine/path_safety.h"
#include "engine/unwritable_root.h"
#include "library/game_root_steps.h"
#include "platform/file_lock.h"
#include "platform/regular_file.h"

namespace vorlen {

Expected<RootLock> lock_root_for_copy(const std::filesystem::path& root) {
    auto prepared = prepare_game_root(root);
    if (prepared.ok() || !is_write_refusal(prepared.error()) || !is_usable_folder(root)) return prepared;

    // Copying out needs no write: what is copied is checked against the
    // signed manifest before and after, so a file changed meanwhile fails
    // the change rather than reaching the new folder.
    const auto lock_path = root / kOperationLockName;
    VORLEN_TRY(check_path_safety(lock_path));
    VORLEN_TRY_ASSIGN(folder, RootFolder::open(root));
    auto opened = platform::open_regular_file(lock_path, O_RDONLY, platform::LinkPolicy::refuse);
    if (!opened) {
        if (opened.error().os_code() == ENOENT) return RootLock(platform::FileLock{}, std::move(folder));
        return std::move(opened).error().with_context(lock_path.string());
    }
    auto lock = platform::try_lock_exclusive(std::move(*opened));
    if (!lock.ok()) return std::move(lock).error().with_context(std::string(kAnotherLauncherOperation));
    return RootLock(std::move(lock).value(), std::move(folder));
}

}  // namespace vorlen
