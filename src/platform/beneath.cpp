#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vorlen::platform {
namespace {

// The components of `relative`; EXDEV for an absolute path or a "..",
// which would leave the folder.
Expected<std::vector<std::string>> components_of(const std::filesystem::path& relative) {
    if (relative.is_absolute()) return Error::from_os(EXDEV);
    std::vector<std::string> parts;
    for (const auto& part : relative) {
        const std::string& name = part.native();
        if (name.empty() || name == ".") continue;
        if (name == "..") return Error::from_os(EXDEV);
        parts.push_back(name);
    }
    return parts;
}

int open_at(int dir_fd, const char* name, int flags, mode_t mode) {
    int fd;
    do fd = ::openat(dir_fd, name, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A folder opened with O_DIRECTORY | O_NOFOLLOW that turns out to be a link
// fails with ENOTDIR: the link is the reason, and says so. `name` is the
// entry's path from `dir_fd`, every folder on the way already found plain.
int link_aware_error(int dir_fd, const std::string& name, int error) {
    struct stat info {};
    if (error == ENOTDIR && ::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return ELOOP;
    return error;
}

// Opens each folder of `parts` in turn (all but the last `keep` of them),
// starting at `dir_fd`. The folder reached, or a duplicate of `dir_fd`.
Expected<UniqueFd> walk_folders(int dir_fd, const std::vector<std::string>& parts, std::size_t keep) {
    UniqueFd current(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    if (!current) return Error::from_errno();
    for (std::size_t k = 0; k + keep < parts.size(); ++k) {
        const int fd = open_at(current.get(), parts[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) return Error::from_os(link_aware_error(current.get(), parts[k], errno));
        current.reset(fd);
    }
    return current;
}

Expected<UniqueFd> open_by_walk(int dir_fd, const std::vector<std::string>& parts, int flags, mode_t mode) {
    if (parts.empty()) {
        const int fd = open_at(dir_fd, ".", flags | O_CLOEXEC, mode);
        if (fd < 0) return Error::from_errno();
        return UniqueFd(fd);
    }
    VORLEN_TRY_ASSIGN(folder, walk_folders(dir_fd, parts, 1));
    const int fd = open_at(folder.get(), parts.back().c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return Error::from_os(link_aware_error(folder.get(), parts.back(), errno));
    return UniqueFd(fd);
}

// openat2, or ENOSYS where the kernel (or a filter in front of it) has none.
int open_by_kernel(int dir_fd, const std::filesystem::path& relative, int flags, mode_t mode, BeneathWay way) {
    if (way == BeneathWay::openat2_refused) {
        errno = EPERM;
        return -1;
    }
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    // The kernel refuses a mode without O_CREAT or O_TMPFILE.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const char* name = relative.empty() ? "." : relative.c_str();
    long fd;
    do fd = ::syscall(SYS_openat2, dir_fd, name, &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

}  // namespace

Expected<UniqueFd> open_beneath(int dir_fd, const std::filesystem::path& relative, int flags, mode_t mode,
                                BeneathWay way) {
    VORLEN_TRY_ASSIGN(parts, components_of(relative));
    if (way != BeneathWay::walk) {
        const int fd = open_by_kernel(dir_fd, relative, flags, mode, way);
        if (fd >= 0) return UniqueFd(fd);
        // A link on the way gives ELOOP; only a last one opened as a folder
        // gives ENOTDIR, and is told apart here.
        if (errno != ENOSYS) return Error::from_os(link_aware_error(dir_fd, relative.native(), errno));
    }
    return open_by_walk(dir_fd, parts, flags, mode);
}

BeneathWay probe_beneath_way(int dir_fd, BeneathWay way) {
    if (way == BeneathWay::walk) return way;
    const int fd = open_by_kernel(dir_fd, "", O_PATH | O_DIRECTORY, 0, way);
    if (fd >= 0) {
        ::close(fd);
        return way;
    }
    return errno == ENOSYS || errno == EPERM ? BeneathWay::walk : way;
}

Expected<EntryBeneath> open_parent_beneath(int dir_fd, const std::filesystem::path& relative, BeneathWay way) {
    VORLEN_TRY_ASSIGN(parts, components_of(relative));
    if (parts.empty()) return Error::from_os(EINVAL);  // the folder itself has no name in it
    std::string name = std::move(parts.back());
    parts.pop_back();
    std::filesystem::path parent;
    for (const std::string& part : parts) parent /= part;
    VORLEN_TRY_ASSIGN(folder, open_beneath(dir_fd, parent, O_PATH | O_DIRECTORY, 0, way));
    return EntryBeneath{std::move(folder), std::move(name)};
}

}  // namespace vorlen::platform
