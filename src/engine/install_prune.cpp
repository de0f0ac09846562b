#include "engine/install_prune.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/game_layout.h"
#include "engine/game_root.h"
#include "engine/path_safety.h"
#include "platform/entry_metadata.h"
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

// Calls `visit` with every entry of `dir` that can be read, and its name; a
// folder that cannot be listed gives nothing.
template <typename Visit>
void for_each_entry(const std::filesystem::path& dir, Visit visit) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        visit(*it, it->path().filename().string());
    }
}

// The entries of `dir` that `wanted` accepts by name, with their kind as
// listed, links left out: what the path-safety rule would refuse to remove.
template <typename Wanted>
std::vector<platform::FolderEntry> plain_entries(const std::filesystem::path& dir, Wanted wanted) {
    std::vector<platform::FolderEntry> entries;
    for_each_entry(dir, [&](const std::filesystem::directory_entry& entry, const std::string& name) {
        std::error_code ec;
        if (!wanted(name) || entry.is_symlink(ec) || ec) return;
        const bool folder = entry.is_directory(ec) && !ec;
        entries.push_back({name, folder});
    });
    return entries;
}

// Removes the entries of `dir`, with everything below them, once `dir`
// itself passed the path-safety rule; failures leave what remains.
void remove_entries(const std::filesystem::path& dir, const std::vector<platform::FolderEntry>& entries) {
    if (entries.empty() || !check_path_safety(dir)) return;
    const platform::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return;
    platform::TreeRemover remover(kRemovalThreads);
    for (const platform::FolderEntry& entry : entries) remover.remove_at(fd.get(), entry);
    (void)remover.finish();
}

void remove_if_safe(const std::filesystem::path& path) {
    if (check_path_safety(path)) (void)platform::remove_tree(path);
}

// Writers only ever leave files; a folder of that name is someone else's.
void remove_temporary_files(const std::filesystem::path& dir) {
    for_each_entry(dir, [](const std::filesystem::directory_entry& entry, const std::string& name) {
        if (!is_temporary_file_name(name)) return;
        const std::filesystem::path& path = entry.path();
        auto meta = platform::read_entry_metadata(path);
        if (meta.ok() && meta->type == platform::EntryType::file) remove_if_safe(path);
    });
}

}  // namespace

void prune_install_root(const std::filesystem::path& root, const InstallState& state, bool downloads) {
    if (is_game_running(root)) return;
    // Only a job holding the root lock writes here, so no other writer's
    // temporary file can be in progress.
    remove_temporary_files(root);
    remove_temporary_files(root / kDownloadsDirName);
    remove_entries(root / kVersionsDirName, plain_entries(root / kVersionsDirName, [&](const std::string& name) {
                       return is_version_dir_name(name) && !names_installed(state.current, name) &&
                              !names_installed(state.previous, name);
                   }));
    if (!downloads) return;
    remove_entries(root / kDownloadsDirName, plain_entries(root / kDownloadsDirName, is_chunk_store_name));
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

void remove_stale_staging(const std::filesystem::path& root) {
    remove_entries(root / kStagingDirName, plain_entries(root / kStagingDirName, [](const std::string& name) {
                       return name.starts_with(kStagingPrefix);
                   }));
}

}  // namespace vorlen
