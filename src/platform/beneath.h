#pragma once

// Reaching entries below a folder that is held open, one component at a
// time and never through a link. A folder of the path swapped for a link
// (or a ".." that climbs out) makes the open fail instead of leading
// elsewhere, however the path looked a moment before: nothing is checked
// first and trusted later.
//
// Where the kernel has openat2, one call resolves the whole path with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS; elsewhere
// each folder is opened in turn with O_NOFOLLOW | O_DIRECTORY. Both refuse
// a link with ELOOP and a path that leaves the folder with EXDEV.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "common/expected.h"
#include "platform/unique_fd.h"

namespace vorlen::platform {

enum class BeneathWay {
    best,  // openat2 where the kernel has it, else the walk
    walk,  // always the component walk (for tests of the older kernels' way)
    // For tests: openat2 refused with EPERM, as a seccomp filter refuses it,
    // otherwise as `best`.
    openat2_refused,
};

// The way to use below the open folder `dir_fd` for a whole job: the walk
// where openat2 itself is refused there (ENOSYS where the kernel has none,
// EPERM from the seccomp filters of some containers and sandboxes), `way`
// otherwise. Asked once, on the root: an EPERM from a later call is then
// about its own path (an immutable file opened for writing, say) and stays
// an error.
BeneathWay probe_beneath_way(int dir_fd, BeneathWay way = BeneathWay::best);

// Opens `relative` (a path inside the folder, "" for the folder itself)
// beneath `dir_fd` with `flags` and, for a created file, `mode`.
// Close-on-exec and O_NOFOLLOW are always added: the last component may not
// be a link either.
Expected<UniqueFd> open_beneath(int dir_fd, const std::filesystem::path& relative, int flags, mode_t mode = 0,
                                BeneathWay way = BeneathWay::best);

// The folder that holds the last component of `relative`, opened beneath
// `dir_fd`, and that component's name: what the *at calls (mkdirat,
// unlinkat, renameat, linkat) need to act on the entry itself.
struct EntryBeneath {
    UniqueFd folder;
    std::string name;
};
Expected<EntryBeneath> open_parent_beneath(int dir_fd, const std::filesystem::path& relative,
                                           BeneathWay way = BeneathWay::best);

}  // namespace vorlen::platform
