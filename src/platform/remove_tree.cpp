#include "platform/remove_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_entries.h"
#include "platform/unique_fd.h"

namespace vorlen::platform {
namespace {

Expected<void> remove_contents(int dir_fd) {
    VORLEN_TRY_ASSIGN(entries, list_folder_entries(dir_fd));
    for (const auto& entry : entries) VORLEN_TRY(remove_tree_at(dir_fd, entry.name));
    return success();
}

}  // namespace

Expected<void> remove_tree_at(int dir_fd, const std::string& name) {
    // Unlinking first removes files and links (a link to a folder included)
    // without ever looking behind them; only a real folder refuses.
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0) return success();
    if (errno == ENOENT) return success();
    if (errno != EISDIR && errno != EPERM) return Error::from_errno();
    const int refused = errno;

    UniqueFd child(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) {
        if (errno == ENOENT) return success();
        // No folder after all (an immutable or append-only file, say): the
        // unlink's refusal is the real reason, not that it is no folder.
        if (errno == ENOTDIR || errno == ELOOP) return Error::from_os(refused);
        return Error::from_errno();
    }
    VORLEN_TRY(remove_contents(child.get()));
    child.reset();
    if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return Error::from_errno();
    return success();
}

Expected<void> remove_tree(const std::filesystem::path& path) {
    std::filesystem::path target = path.has_filename() ? path : path.parent_path();
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") return Error::from_os(EINVAL);

    UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd) {
        if (errno == ENOENT) return success();
        return Error::from_errno();
    }
    return remove_tree_at(parent_fd.get(), name);
}

}  // namespace vorlen::platform
