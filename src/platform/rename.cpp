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
    auto renamed = rename_no_replace(from, to);
    if (renamed.ok() || !no_replace_unsupported(renamed.error().os_code().value_or(0))) return renamed;
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) return Error::from_os(EEXIST);
    if (errno != ENOENT) return Error::from_errno();
    return rename_replacing(from, to);
}

}  // namespace vorlen::platform
