/*
 * Wraps realpath, which allocates the result itself; the buffer is freed once it has been copied
 * into a path.
 */
#include "platform/canonical_path.h"

#include <stdlib.h>

#include <memory>

namespace vorlen::platform {

Expected<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return Error::from_errno();
    return std::filesystem::path(resolved.get());
}

}  // namespace vorlen::platform
