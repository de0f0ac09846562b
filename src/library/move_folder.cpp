/*
 * Creates a uniquely named move folder beside the destination. When its owner goes, the folder is
 * removed with everything in it, unless it was marked renamed. A moved-from owner holds an empty
 * path and removes nothing.
 */
#include "library/move_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/remove_tree.h"
#include "platform/secure_random.h"

namespace vorlen {
namespace {

// Clashes are drawn again; this many in a row mean something else is wrong.
constexpr int kNameAttempts = 64;

}  // namespace

Error destination_not_writable_error(Error error) {
    return std::move(error).with_context(std::string(kDestinationNotWritable));
}

Expected<MoveFolder> MoveFolder::create(const std::filesystem::path& parent) {
    // Starts as an EEXIST error so that, if every attempt clashes, the error returned still names
    // the clash.
    Error last = Error::from_os(EEXIST);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        VORLEN_TRY_ASSIGN(name, platform::random_file_name(kMoveFolderPrefix));
        const auto path = parent / name;
        if (::mkdir(path.c_str(), 0777) == 0) return MoveFolder(path);
        last = Error::from_errno();
        // Only a name clash is retried; any other mkdir failure, such as a missing or read-only
        // parent, ends the loop at once.
        if (last.os_code() != EEXIST) break;
    }
    return destination_not_writable_error(std::move(last));
}

MoveFolder::MoveFolder(MoveFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

MoveFolder::~MoveFolder() {
    if (!path_.empty()) (void)platform::remove_tree(path_);
}

}  // namespace vorlen
