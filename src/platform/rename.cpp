#include "platform/rename.h"

#include <fcntl.h>
#include <stdio.h>

namespace vorlen::platform {

Expected<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Error::from_errno();
    return success();
}

Expected<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return Error::from_errno();
    return success();
}

}  // namespace vorlen::platform
