/*
 * Wraps the kernel's rename calls: a plain rename that replaces, a RENAME_NOREPLACE rename, and a
 * fallback for file systems that reject that flag, which checks the target itself before a plain
 * rename. The path forms pass AT_FDCWD, so relative paths resolve against the working directory.
 */
#include "platform/rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace vorlen::platform {
namespace {

// What a file system answers when it does not have RENAME_NOREPLACE.
bool no_replace_unsupported(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

}  // namespace

Expected<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Error::from_errno();
    return success();
}

Expected<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return Error::from_errno();
    return success();
}

Expected<void> rename_no_replace_or_checked(const std::filesystem::path& from, const std::filesystem::path& to) {
    return rename_no_replace_or_checked_at(AT_FDCWD, from.string(), AT_FDCWD, to.string());
}

Expected<void> rename_no_replace_or_checked_at(int from_dir, const std::string& from, int to_dir,
                                               const std::string& to) {
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return success();
    // Any other failure, EEXIST included, is the real answer; only an unsupported flag leads to
    // the checked fallback.
    if (!no_replace_unsupported(errno)) return Error::from_errno();
    struct stat existing {};
    // With AT_SYMLINK_NOFOLLOW, even a dangling link at the target counts as taken.
    if (::fstatat(to_dir, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return Error::from_os(EEXIST);
    if (errno != ENOENT) return Error::from_errno();
    if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return Error::from_errno();
    return success();
}

}  // namespace vorlen::platform
