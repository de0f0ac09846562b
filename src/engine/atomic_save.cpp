#include "engine/atomic_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "engine/game_layout.h"
#include "engine/path_safety.h"
#include "platform/file_io.h"
#include "platform/file_sync.h"
#include "platform/secure_random.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

// Name clashes are drawn again; this many clashes in a row mean something
// else is wrong, and the last error is reported.
constexpr int kNameAttempts = 64;

// The temporary file: removed when it was not moved into place.
class TemporaryFile {
public:
    TemporaryFile(int dir_fd, std::string name, platform::UniqueFd fd)
        : dir_fd_(dir_fd), name_(std::move(name)), fd_(std::move(fd)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        fd_.reset();
        if (!moved_) ::unlinkat(dir_fd_, name_.c_str(), 0);
    }

    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] const std::string& name() const { return name_; }
    void mark_moved() { moved_ = true; }

private:
    int dir_fd_;
    std::string name_;
    platform::UniqueFd fd_;
    bool moved_ = false;
};

}  // namespace

namespace {

// The save inside the open folder `dir`: everything happens relative to
// it, so the temporary file, the rename and the folder flush all concern
// the same folder.
Expected<void> save_in_folder(const platform::UniqueFd& dir, const std::string& target, std::string_view bytes) {
    std::optional<TemporaryFile> temp;
    for (int attempt = 0; !temp; ++attempt) {
        VORLEN_TRY_ASSIGN(name, platform::random_file_name(kTemporaryFilePrefix));
        platform::UniqueFd fd(
            ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            temp.emplace(dir.get(), std::move(name), std::move(fd));
        } else if (errno != EEXIST || attempt + 1 == kNameAttempts) {
            return Error::from_errno();
        }
    }

    VORLEN_TRY(platform::write_all(temp->fd(), bytes));
    VORLEN_TRY(platform::sync_file(temp->fd()));

    if (::renameat(dir.get(), temp->name().c_str(), dir.get(), target.c_str()) != 0) {
        return Error::from_errno().with_context(std::string(kCouldNotSaveState));
    }
    temp->mark_moved();
    temp.reset();

    // The rename is durable only once the folder is flushed. The new
    // content is in place either way; a failure here is still reported,
    // since the save cannot be promised to survive a crash.
    return platform::sync_file(dir.get());
}

}  // namespace

Expected<void> save_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    VORLEN_TRY(check_path_safety(path));
    if (!path.has_relative_path() || !path.has_filename()) return Error(std::string(kMissingStateDirectory));
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";

    platform::UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return Error::from_errno();
    return save_in_folder(dir, path.filename().string(), bytes);
}

Expected<void> save_file_atomically(const RootFolder& root, const std::filesystem::path& path, std::string_view bytes) {
    if (!path.has_filename()) return Error(std::string(kMissingStateDirectory));
    VORLEN_TRY_ASSIGN(dir, root.open_folder(path.parent_path()));
    return save_in_folder(dir, path.filename().string(), bytes);
}

}  // namespace vorlen
