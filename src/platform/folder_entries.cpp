/*
 * Lists an open folder's entries through a DIR stream built on a duplicate of its descriptor, so
 * the caller's descriptor stays open. DirStream closes the stream, and with it the duplicate, on
 * every return. Each entry is marked as a folder from d_type, or from a stat when the filesystem
 * leaves the type unknown.
 */
#include "platform/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace vorlen::platform {
namespace {

// Owns a DIR stream made from a descriptor.
class DirStream {
public:
    explicit DirStream(DIR* dir) : dir_(dir) {}
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    ~DirStream() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

}  // namespace

Expected<std::vector<FolderEntry>> list_folder_entries(int dir_fd) {
    // fdopendir takes the descriptor over, so give it a duplicate.
    UniqueFd dup(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    if (!dup) return Error::from_errno();
    DirStream dir(::fdopendir(dup.get()));
    // If fdopendir fails, `dup` still owns the duplicate and closes it.
    if (dir.get() == nullptr) return Error::from_errno();
    (void)dup.release();

    std::vector<FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on error; only errno tells them apart, so it is
        // cleared before each call.
        errno = 0;
        const struct dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return Error::from_errno();
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool folder = entry->d_type == DT_DIR;
        // With an unknown type, fstatat decides without following links, so a link to a folder, or
        // an entry that cannot be stat'ed, is not counted as a folder.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            folder = ::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({std::move(name), folder});
    }
    return entries;
}

}  // namespace vorlen::platform
