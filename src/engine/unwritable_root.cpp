#include "engine/unwritable_root.h"

#include <cerrno>
#include <string>
#include <utility>

#include "platform/entry_metadata.h"

namespace vorlen {

bool is_write_refusal(const Error& error) {
    const auto code = error.os_code();
    return code == EACCES || code == EPERM || code == EROFS;
}

Error name_unwritable_root(Error failure, const std::filesystem::path& root) {
    if (!is_write_refusal(failure)) return failure;
    // A root that is missing could not be made: that failure says so itself.
    auto meta = platform::read_target_metadata(root);
    if (!meta.ok() || meta->type != platform::EntryType::directory) return failure;
    return std::move(failure).with_context(root.string()).with_context(std::string(kFolderNotWritable));
}

}  // namespace vorlen
