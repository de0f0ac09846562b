#pragma once

// The game root held open for one job. Every file and folder the engine
// creates, writes, renames or removes inside the root is reached from this
// descriptor, one component at a time and never through a link (see
// platform/beneath.h): a folder swapped for a link at any moment of the
// job makes the next operation on it fail instead of landing elsewhere.
// Paths are given whole (the root's path, then the rest), as the engine
// builds them; errors name the path they are about.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "common/expected.h"
#include "platform/beneath.h"
#include "platform/folder_entries.h"
#include "platform/unique_fd.h"

namespace vorlen {

class RootFolder {
public:
    // Opens `root`, which must not be a link nor lie below one. Whether
    // openat2 can be used is asked there once (platform::probe_beneath_way)
    // and kept for the object's life.
    static Expected<RootFolder> open(const std::filesystem::path& root,
                                     platform::BeneathWay way = platform::BeneathWay::best);

    // The root `fd`, which its caller opened (or made) itself without
    // following a link, as prepare_game_root does: kept as it is, since
    // opening the path again could lead to another folder by now. The way
    // is probed as in open().
    static RootFolder adopt(std::filesystem::path root, platform::UniqueFd fd,
                            platform::BeneathWay way = platform::BeneathWay::best);

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // An existing ordinary file, to read or to write in place (flags as for
    // open(2); with O_CREAT a missing file is made with `mode`, as an
    // append-only journal wants). Anything else fails at once, before a byte
    // moves, with the text of platform::not_regular_file_error.
    [[nodiscard]] Expected<platform::UniqueFd> open_file(const std::filesystem::path& path, int flags,
                                                         mode_t mode = 0) const;

    // A new ordinary file with `mode` (the umask applies): whatever held the
    // name is removed first, then the file is created exclusively, so what
    // is written is always a file of this job with this one name. `access`
    // is O_WRONLY or O_RDWR.
    [[nodiscard]] Expected<platform::UniqueFd> create_file(const std::filesystem::path& path, int access,
                                                           mode_t mode) const;

    // An existing folder, opened for reading (and flushing).
    [[nodiscard]] Expected<platform::UniqueFd> open_folder(const std::filesystem::path& path) const;

    // One new folder; EEXIST when the name is taken.
    [[nodiscard]] Expected<void> make_folder(const std::filesystem::path& path) const;

    // The folder and every missing folder above it, up to the root.
    [[nodiscard]] Expected<void> make_folders(const std::filesystem::path& path) const;

    // Removes the entry at `path` itself (a file, or a link as a link). A
    // missing entry fails with ENOENT as its os code.
    [[nodiscard]] Expected<void> remove_file(const std::filesystem::path& path) const;

    // Removes the entry at `path` with everything below it when it is a
    // folder; a link is removed as itself. A missing entry is success.
    [[nodiscard]] Expected<void> remove_tree(const std::filesystem::path& path) const;

    // The entries of the folder at `path`, listed from its descriptor (a
    // link among them is reported as a non-folder, never followed), with
    // that descriptor, through which the *at calls then act on them.
    struct Listing {
        platform::UniqueFd folder;
        std::vector<platform::FolderEntry> entries;
    };
    [[nodiscard]] Expected<Listing> list_folder(const std::filesystem::path& path) const;

    // fsync of the folder at `path`, so that its entries survive a crash.
    [[nodiscard]] Expected<void> sync_folder(const std::filesystem::path& path) const;

    // rename(2) of one entry to another name inside the root, replacing a
    // file of that name.
    [[nodiscard]] Expected<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) const;

    // The same, but never replacing what is at `to` (EEXIST), also where the
    // filesystem has no RENAME_NOREPLACE (see
    // platform::rename_no_replace_or_checked_at): only for names that
    // nothing else creates while the caller holds the root lock.
    [[nodiscard]] Expected<void> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) const;

    // Gives the open file `file`, opened at `from`, the new name `to`: a
    // second name of that very file, whatever has become of its names
    // meanwhile. EEXIST when `to` exists. Where the system refuses links
    // here (another filesystem, one without links), the caller copies, and
    // the first such refusal of the object's life is journaled in this
    // root, through its descriptor.
    [[nodiscard]] Expected<void> link(int file, const std::filesystem::path& from,
                                      const std::filesystem::path& to) const;

    // Fails, naming the link, when `path` is not a folder reached without
    // one. Only to fail early: every later operation walks again.
    [[nodiscard]] Expected<void> check_folder(const std::filesystem::path& path) const;

    // The entry's own metadata (a link is reported as a link).
    [[nodiscard]] Expected<struct stat> entry_info(const std::filesystem::path& path) const;

private:
    RootFolder(std::filesystem::path path, platform::UniqueFd fd, platform::BeneathWay way)
        : path_(std::move(path)), fd_(std::move(fd)), way_(way), copy_noted_(std::make_unique<std::once_flag>()) {}

    // `path` below the root; EXDEV when it lies elsewhere.
    [[nodiscard]] Expected<std::filesystem::path> inside(const std::filesystem::path& path) const;
    // The folder holding `path`, and the entry's name in it.
    [[nodiscard]] Expected<platform::EntryBeneath> parent_of(const std::filesystem::path& path) const;
    // The error for a failed operation on `path` with `code`: a link met on
    // the way is named as the link it is.
    [[nodiscard]] Error path_error(const std::filesystem::path& path, int code) const;

    std::filesystem::path path_;
    platform::UniqueFd fd_;
    platform::BeneathWay way_;
    // Links are refused alike for every file of a job: one journal line.
    std::unique_ptr<std::once_flag> copy_noted_;
};

}  // namespace vorlen
