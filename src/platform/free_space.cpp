/*
 * Reports the bytes available to an unprivileged user on a volume, found either by path or by open
 * descriptor.
 */
#include "platform/free_space.h"

#include <sys/statvfs.h>

namespace vorlen::platform {

Expected<std::uint64_t> free_space(const std::filesystem::path& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return Error::from_errno();
    // The product is taken in 64 bits: 1000 available blocks of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

Expected<std::uint64_t> free_space_of(int fd) {
    struct statvfs st {};
    if (::fstatvfs(fd, &st) != 0) return Error::from_errno();
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace vorlen::platform
