#include "engine/version_flush.h"

#include <ranges>
#include <set>

#include "engine/game_layout.h"
#include "engine/game_root.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// `relative` (a listed path, "/"-separated) and each folder above it, up to
// but without the game folder itself.
void add_with_parents(std::set<fs::path>& folders, const fs::path& relative) {
    for (fs::path folder = relative; !folder.empty(); folder = folder.parent_path()) folders.insert(folder);
}

}  // namespace

Expected<void> flush_version_folders(const fs::path& root, std::string_view directory, const Manifest& manifest,
                                     const platform::FolderSync& sync) {
    const platform::FolderSync flush = sync ? sync : platform::FolderSync(&platform::sync_directory);
    VORLEN_TRY_ASSIGN(game, version_game_dir(root, directory));

    std::set<fs::path> folders;
    for (const std::string& folder : manifest.directories) add_with_parents(folders, folder);
    for (const GameFile& file : manifest.files) add_with_parents(folders, fs::path(file.path).parent_path());
    // A folder sorts before everything inside it, so backwards is deepest first.
    for (const fs::path& folder : std::views::reverse(folders)) VORLEN_TRY(flush(game / folder));

    VORLEN_TRY(flush(game));
    VORLEN_TRY(flush(game.parent_path()));
    return flush(root / kVersionsDirName);
}

}  // namespace vorlen
