#include "engine/install_prune.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game_layout.h"
#include "engine/game_root.h"
#include "platform/folder_entries.h"
#include "platform/remove_tree.h"
#include "platform/tree_remover.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

// Removing a file can wait on the disk (online discard, a network share), so
// a folder of thousands of files goes several files at a time.
constexpr unsigned kRemovalThreads = 8;

bool is_lower_hex_digest(std::string_view name) {
    if (name.size() != 64) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A chunk store file (<sha256>) or a partial download (<downloadSha256>.part).
bool is_chunk_store_name(std::string_view name) {
    if (name.ends_with(kPartialSuffix)) name.remove_suffix(kPartialSuffix.size());
    return is_lower_hex_digest(name);
}

// A writer's temporary file: the prefix and six letters or digits.
bool is_temporary_file_name(std::string_view name) {
    if (!name.starts_with(kTemporaryFilePrefix)) return false;
    name.remove_prefix(kTemporaryFilePrefix.size());
    if (name.size() != kTemporaryFileRandomLength) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

bool names_installed(const std::optional<Installed>& installed, const std::string& name) {
    return installed && installed->directory == name;
}

// The entries of the folder at `path` that `wanted` accepts by their name
// and their kind as listed, listed from the folder's descriptor beneath the
// root. A folder that cannot be listed gives nothing.
template <typename Wanted>
std::optional<RootFolder::Listing> chosen_entries(const RootFolder& root, const std::filesystem::path& path,
                                                  Wanted wanted) {
    auto listing = root.list_folder(path);
    if (!listing) return std::nullopt;
    std::erase_if(listing->entries, [&](const platform::FolderEntry& entry) { return !wanted(entry); });
    return std::move(listing).value();
}

// Removes the listed entries from the very folder they were listed in, with
// everything below them; a link among them goes as itself. Failures leave
// what remains.
void remove_entries(const std::filesystem::path& path, const RootFolder::Listing& listing, const PruneProbe& probe) {
    if (listing.entries.empty()) return;
    platform::TreeRemover remover(kRemovalThreads);
    for (const platform::FolderEntry& entry : listing.entries) {
        if (probe) probe(path / entry.name);
        remover.remove_at(listing.folder.get(), entry);
    }
    (void)remover.finish();
}

// Writers only ever leave files; a folder (or anything else) of that name is
// someone else's, so each entry is looked at again, as itself, just before
// it goes.
void remove_temporary_files(const RootFolder& root, const std::filesystem::path& path, const PruneProbe& probe) {
    auto listing = chosen_entries(root, path, [](const platform::FolderEntry& entry) {
        return !entry.folder && is_temporary_file_name(entry.name);
    });
    if (!listing) return;
    for (const platform::FolderEntry& entry : listing->entries) {
        if (probe) probe(path / entry.name);
        struct stat info {};
        if (::fstatat(listing->folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            (void)::unlinkat(listing->folder.get(), entry.name.c_str(), 0);
    }
}

// Removes the chosen entries of the folder at `path`.
template <typename Wanted>
void remove_chosen(const RootFolder& root, const std::filesystem::path& path, Wanted wanted, const PruneProbe& probe) {
    auto listing = chosen_entries(root, path, wanted);
    if (listing) remove_entries(path, *listing, probe);
}

}  // namespace

void prune_install_root(const RootFolder& root, const InstallState& state, bool downloads, const PruneProbe& probe) {
    if (is_game_running(root)) return;
    // Only a job holding the root lock writes here, so no other writer's
    // temporary file can be in progress.
    remove_temporary_files(root, root.path(), probe);
    remove_temporary_files(root, root.path() / kDownloadsDirName, probe);
    remove_chosen(
        root, root.path() / kVersionsDirName,
        [&](const platform::FolderEntry& entry) {
            return is_version_dir_name(entry.name) && !names_installed(state.current, entry.name) &&
                   !names_installed(state.previous, entry.name);
        },
        probe);
    if (!downloads) return;
    remove_chosen(
        root, root.path() / kDownloadsDirName,
        [](const platform::FolderEntry& entry) { return is_chunk_store_name(entry.name); }, probe);
}

Expected<void> clean_chunk_store(const RootFolder& root) {
    const auto downloads = root.path() / kDownloadsDirName;
    VORLEN_TRY_ASSIGN(dir, root.open_folder(downloads));
    VORLEN_TRY_ASSIGN(listed, platform::list_folder_entries(dir.get()));
    for (const platform::FolderEntry& entry : listed) {
        if (!is_chunk_store_name(entry.name)) continue;
        const auto path = downloads / entry.name;
        struct stat info {};
        if (::fstatat(dir.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return Error::from_errno().with_context(path.string());
        }
        // A part file is written, so it must be this job's alone; a store
        // file is only read and checked against its digest.
        const bool part = entry.name.ends_with(kPartialSuffix);
        if (S_ISREG(info.st_mode) && (!part || info.st_nlink == 1)) continue;
        auto removed = platform::remove_tree_at(dir.get(), entry.name);
        if (!removed) return std::move(removed).error().with_context(path.string());
    }
    return success();
}

void remove_stale_staging(const RootFolder& root) {
    remove_chosen(root, root.path() / kStagingDirName,
                  [](const platform::FolderEntry& entry) { return entry.name.starts_with(kStagingPrefix); }, {});
}

}  // namespace vorlen
