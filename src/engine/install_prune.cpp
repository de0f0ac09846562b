#include "engine/install_prune.h"

#include <string>
#include <string_view>
#include <system_error>

#include "engine/game_layout.h"
#include "engine/game_root.h"
#include "engine/path_safety.h"
#include "platform/entry_metadata.h"
#include "platform/remove_tree.h"

namespace vorlen {
namespace {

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

// Calls `visit` with the path and name of every entry of `dir` that can be
// read; a folder that cannot be listed gives nothing.
template <typename Visit>
void for_each_entry(const std::filesystem::path& dir, Visit visit) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        visit(it->path(), it->path().filename().string());
    }
}

void remove_if_safe(const std::filesystem::path& path) {
    if (check_path_safety(path)) (void)platform::remove_tree(path);
}

// Writers only ever leave files; a folder of that name is someone else's.
void remove_temporary_files(const std::filesystem::path& dir) {
    for_each_entry(dir, [](const std::filesystem::path& path, const std::string& name) {
        if (!is_temporary_file_name(name)) return;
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
    for_each_entry(root / kVersionsDirName, [&](const std::filesystem::path& path, const std::string& name) {
        if (names_installed(state.current, name) || names_installed(state.previous, name)) return;
        if (!is_version_dir_name(name)) return;
        remove_if_safe(path);
    });
    if (!downloads) return;
    for_each_entry(root / kDownloadsDirName, [&](const std::filesystem::path& path, const std::string& name) {
        if (is_chunk_store_name(name)) remove_if_safe(path);
    });
}

void remove_stale_staging(const std::filesystem::path& root) {
    for_each_entry(root / kStagingDirName, [&](const std::filesystem::path& path, const std::string& name) {
        if (name.starts_with(kStagingPrefix)) remove_if_safe(path);
    });
}

}  // namespace vorlen
