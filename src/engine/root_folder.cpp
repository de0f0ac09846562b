#include "engine/root_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/error_journal.h"
#include "engine/path_safety.h"
#include "platform/file_sync.h"
#include "platform/regular_file.h"
#include "platform/remove_tree.h"
#include "platform/rename.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// Errors that the kind of the entry explains better than the system's text
// (a pipe without a reader or a socket gives ENXIO, a folder EISDIR).
bool kind_explains(int code) { return code == ENXIO || code == EISDIR || code == ENODEV || code == EAGAIN; }

// link_by_name's answer when the name led to another file than the one held.
constexpr int kReplaced = -1;

// The journal's line where links are refused in the root.
constexpr const char* kSharedFilesCopied = "Shared game files are copied instead of linked";

// Gives the open file a new name through the descriptor itself, so the
// name is that very file and not whatever a name leads to by now: by the
// descriptor's entry in /proc, else by AT_EMPTY_PATH, which the kernel
// allows only with CAP_DAC_READ_SEARCH. 0, or the errno; ENOENT when
// neither way is open.
int link_by_descriptor(int file, int folder, const char* name) {
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(file);
    if (::linkat(AT_FDCWD, by_descriptor.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    if (::linkat(file, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

// Links `source` (the name `file` was opened at) as `target`. The name may
// lead to another file by now, and a check before the link would leave a
// gap for a swap, so what was linked is checked after: the new name stays
// only when it is the file held open (device and inode, which cannot be
// reused while the file is open), otherwise it is removed and kReplaced
// returned. 0, or the errno of the link.
int link_by_name(int file, const platform::EntryBeneath& source, const platform::EntryBeneath& target) {
    if (::linkat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str(), 0) != 0)
        return errno;
    struct stat held {};
    struct stat linked {};
    if (::fstat(file, &held) == 0 &&
        ::fstatat(target.folder.get(), target.name.c_str(), &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == linked.st_dev && held.st_ino == linked.st_ino)
        return 0;
    (void)::unlinkat(target.folder.get(), target.name.c_str(), 0);
    return kReplaced;
}

}  // namespace

Expected<RootFolder> RootFolder::open(const fs::path& root, platform::BeneathWay way) {
    VORLEN_TRY(check_path_safety(root));
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Swapped for a link since the check.
        if (errno == ELOOP) return Error(root.string()).with_context(std::string(kSymbolicLinkInPath));
        return Error::from_errno().with_context(root.string());
    }
    return adopt(root, UniqueFd(fd), way);
}

RootFolder RootFolder::adopt(fs::path root, UniqueFd fd, platform::BeneathWay way) {
    // Probed here once for the whole job, so that a filter refusing openat2
    // is told apart from a refusal of one path.
    const platform::BeneathWay usable = platform::probe_beneath_way(fd.get(), way);
    return RootFolder(std::move(root), std::move(fd), usable);
}

Expected<fs::path> RootFolder::inside(const fs::path& path) const {
    auto rest = path.begin();
    for (const auto& part : path_) {
        if (part.empty()) continue;  // a trailing separator
        if (rest == path.end() || *rest != part) return Error::from_os(EXDEV).with_context(path.string());
        ++rest;
    }
    fs::path relative;
    for (; rest != path.end(); ++rest) relative /= *rest;
    return relative;
}

Error RootFolder::path_error(const fs::path& path, int code) const {
    if (code != ELOOP) return Error::from_os(code).with_context(path.string());
    // Name the first link on the way from the root, as itself.
    auto relative = inside(path);
    fs::path walked = path_;
    if (relative) {
        fs::path step;
        for (const auto& part : *relative) {
            step /= part;
            walked /= part;
            struct stat info {};
            if (::fstatat(fd_.get(), step.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                return Error(walked.string()).with_context(std::string(kSymbolicLinkInPath));
        }
    }
    return Error(path.string()).with_context(std::string(kSymbolicLinkInPath));
}

Expected<platform::EntryBeneath> RootFolder::parent_of(const fs::path& path) const {
    VORLEN_TRY_ASSIGN(relative, inside(path));
    auto entry = platform::open_parent_beneath(fd_.get(), relative, way_);
    if (!entry) return path_error(path, entry.error().os_code().value_or(EINVAL));
    return std::move(entry).value();
}

Expected<struct stat> RootFolder::entry_info(const fs::path& path) const {
    VORLEN_TRY_ASSIGN(entry, parent_of(path));
    struct stat info {};
    if (::fstatat(entry.folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::from_errno().with_context(path.string());
    return info;
}

Expected<UniqueFd> RootFolder::open_file(const fs::path& path, int flags, mode_t mode) const {
    VORLEN_TRY_ASSIGN(relative, inside(path));
    // O_NONBLOCK keeps the open of a pipe from waiting for its other end.
    auto opened = platform::open_beneath(fd_.get(), relative, flags | O_NONBLOCK | O_NOCTTY, mode, way_);
    if (!opened) {
        const int code = opened.error().os_code().value_or(EINVAL);
        if (kind_explains(code)) {
            auto info = entry_info(path);
            if (info && !S_ISREG(info->st_mode)) return platform::not_regular_file_error(path, info->st_mode);
        }
        return path_error(path, code);
    }
    UniqueFd file = std::move(opened).value();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return Error::from_errno().with_context(path.string());
    if (!S_ISREG(info.st_mode)) return platform::not_regular_file_error(path, info.st_mode);
    const int status = ::fcntl(file.get(), F_GETFL);
    if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return Error::from_errno().with_context(path.string());
    return file;
}

Expected<UniqueFd> RootFolder::create_file(const fs::path& path, int access, mode_t mode) const {
    VORLEN_TRY_ASSIGN(entry, parent_of(path));
    const char* name = entry.name.c_str();
    if (::unlinkat(entry.folder.get(), name, 0) != 0 && errno != ENOENT) {
        // Linux refuses a folder with EISDIR. EPERM is a real refusal (an
        // immutable file, another user's file in a sticky folder) and is
        // told as what it is.
        const int refused = errno;
        struct stat info {};
        if (refused == EISDIR && ::fstatat(entry.folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            return platform::not_regular_file_error(path, info.st_mode);
        return Error::from_os(refused).with_context(path.string());
    }
    int fd;
    do fd = ::openat(entry.folder.get(), name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Error::from_errno().with_context(path.string());
    return UniqueFd(fd);
}

Expected<void> RootFolder::make_folder(const fs::path& path) const {
    VORLEN_TRY_ASSIGN(entry, parent_of(path));
    if (::mkdirat(entry.folder.get(), entry.name.c_str(), 0755) != 0)
        return Error::from_errno().with_context(path.string());
    return success();
}

Expected<void> RootFolder::make_folders(const fs::path& path) const {
    VORLEN_TRY_ASSIGN(relative, inside(path));
    UniqueFd current(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current) return Error::from_errno().with_context(path.string());
    for (const auto& part : relative) {
        if (part.empty()) continue;
        auto next = platform::open_beneath(current.get(), part, O_PATH | O_DIRECTORY, 0, way_);
        if (!next && next.error().os_code() == ENOENT) {
            if (::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
                return Error::from_errno().with_context(path.string());
            next = platform::open_beneath(current.get(), part, O_PATH | O_DIRECTORY, 0, way_);
        }
        if (!next) return path_error(path, next.error().os_code().value_or(EINVAL));
        current = std::move(next).value();
    }
    return success();
}

Expected<UniqueFd> RootFolder::open_folder(const fs::path& path) const {
    VORLEN_TRY_ASSIGN(relative, inside(path));
    auto opened = platform::open_beneath(fd_.get(), relative, O_RDONLY | O_DIRECTORY, 0, way_);
    if (!opened) return path_error(path, opened.error().os_code().value_or(EINVAL));
    return std::move(opened).value();
}

Expected<void> RootFolder::check_folder(const fs::path& path) const {
    VORLEN_TRY_ASSIGN(relative, inside(path));
    auto opened = platform::open_beneath(fd_.get(), relative, O_PATH | O_DIRECTORY, 0, way_);
    if (!opened) return path_error(path, opened.error().os_code().value_or(EINVAL));
    return success();
}

Expected<void> RootFolder::remove_file(const fs::path& path) const {
    VORLEN_TRY_ASSIGN(entry, parent_of(path));
    if (::unlinkat(entry.folder.get(), entry.name.c_str(), 0) != 0)
        return Error::from_errno().with_context(path.string());
    return success();
}

Expected<void> RootFolder::remove_tree(const fs::path& path) const {
    VORLEN_TRY_ASSIGN(entry, parent_of(path));
    auto removed = platform::remove_tree_at(entry.folder.get(), entry.name);
    if (!removed) return std::move(removed).error().with_context(path.string());
    return success();
}

Expected<RootFolder::Listing> RootFolder::list_folder(const fs::path& path) const {
    VORLEN_TRY_ASSIGN(folder, open_folder(path));
    auto entries = platform::list_folder_entries(folder.get());
    if (!entries) return std::move(entries).error().with_context(path.string());
    return Listing{std::move(folder), std::move(entries).value()};
}

Expected<void> RootFolder::sync_folder(const fs::path& path) const {
    VORLEN_TRY_ASSIGN(folder, open_folder(path));
    auto synced = platform::sync_file(folder.get());
    if (!synced) return std::move(synced).error().with_context(path.string());
    return success();
}

Expected<void> RootFolder::rename_no_replace(const fs::path& from, const fs::path& to) const {
    VORLEN_TRY_ASSIGN(source, parent_of(from));
    VORLEN_TRY_ASSIGN(target, parent_of(to));
    auto renamed =
        platform::rename_no_replace_or_checked_at(source.folder.get(), source.name, target.folder.get(), target.name);
    if (!renamed) return std::move(renamed).error().with_context(from.string());
    return success();
}

Expected<void> RootFolder::rename(const fs::path& from, const fs::path& to) const {
    VORLEN_TRY_ASSIGN(source, parent_of(from));
    VORLEN_TRY_ASSIGN(target, parent_of(to));
    if (::renameat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str()) != 0)
        return Error::from_errno().with_context(from.string());
    return success();
}

Expected<void> RootFolder::link(int file, const fs::path& from, const fs::path& to) const {
    VORLEN_TRY_ASSIGN(target, parent_of(to));
    int refused = link_by_descriptor(file, target.folder.get(), target.name.c_str());
    if (refused == ENOENT) {
        // Neither way to the descriptor is open to us (no /proc, and no
        // CAP_DAC_READ_SEARCH for AT_EMPTY_PATH): linked by name instead.
        VORLEN_TRY_ASSIGN(source, parent_of(from));
        refused = link_by_name(file, source, target);
        if (refused == kReplaced) return Error(from.string() + " was replaced while it was being linked");
    }
    if (refused == 0) return success();
    Error error = Error::from_os(refused).with_context(to.string());
    // Gone or taken names are this file's own story; anything else refuses
    // every link of the job, and each shared file is copied.
    if (refused != ENOENT && refused != EEXIST)
        std::call_once(*copy_noted_, [&] { (void)log_error(*this, error.with_context(kSharedFilesCopied)); });
    return error;
}

}  // namespace vorlen
