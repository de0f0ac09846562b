#include "engine/path_safety.h"

namespace vorlen {

Expected<void> check_path_safety(const std::filesystem::path& path) {
    return check_path_safety(path, platform::system_metadata());
}

Expected<void> check_path_safety(const std::filesystem::path& path, const platform::MetadataSource& metadata) {
    std::filesystem::path current = path;
    while (!current.empty()) {
        auto entry = metadata.entry(current);
        if (entry.ok()) {
            switch (entry->reparse) {
            case platform::ReparseKind::none:
                break;
            case platform::ReparseKind::name_surrogate:
                return Error(std::string(kSymbolicLinkInPath));
            case platform::ReparseKind::other:
                return Error(std::string(kReparsePointInPath));
            }
        }
        std::filesystem::path parent = current.parent_path();
        if (parent == current) break;  // "/" is its own parent
        current = std::move(parent);
    }
    return success();
}

}  // namespace vorlen
