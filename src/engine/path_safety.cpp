#include "engine/path_safety.h"

#include <vector>

namespace vorlen {

Expected<void> check_path_safety(const std::filesystem::path& path) {
    return check_path_safety(path, platform::system_metadata());
}

namespace {

// The refusal for an entry that is a link or another reparse point; an entry
// that cannot be read (not there yet) is no refusal.
Expected<void> refuse_reparse(const Expected<platform::EntryMetadata>& entry) {
    if (!entry.ok()) return success();
    switch (entry->reparse) {
        case platform::ReparseKind::none: return success();
        case platform::ReparseKind::name_surrogate: return Error(std::string(kSymbolicLinkInPath));
        case platform::ReparseKind::other: return Error(std::string(kReparsePointInPath));
    }
    return success();
}

}  // namespace

Expected<void> check_path_safety(const std::filesystem::path& path, const platform::MetadataSource& metadata) {
    std::filesystem::path current = path;
    while (!current.empty()) {
        VORLEN_TRY(refuse_reparse(metadata.entry(current)));
        std::filesystem::path parent = current.parent_path();
        if (parent == current) break;  // "/" is its own parent
        current = std::move(parent);
    }
    return success();
}

bool CheckedFolders::contains(const std::filesystem::path& folder) const {
    std::lock_guard lock(mutex_);
    return folders_.contains(folder.native());
}

void CheckedFolders::add(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    folders_.insert(folder.native());
}

Expected<void> check_path_safety(const std::filesystem::path& path, CheckedFolders& checked) {
    const auto& metadata = platform::system_metadata();
    std::vector<std::filesystem::path> plain_folders;
    std::filesystem::path current = path;
    while (!current.empty()) {
        if (current != path && checked.contains(current)) break;
        auto entry = metadata.entry(current);
        VORLEN_TRY(refuse_reparse(entry));
        if (entry.ok() && entry->type == platform::EntryType::directory) plain_folders.push_back(current);
        std::filesystem::path parent = current.parent_path();
        if (parent == current) break;
        current = std::move(parent);
    }
    // Only once the whole walk passed: a link further up makes none of them safe.
    for (auto& folder : plain_folders) checked.add(folder);
    return success();
}

}  // namespace vorlen
