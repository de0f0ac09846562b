#pragma once

// The temporary folder a game-folder change builds the new game root in,
// beside where the root will go, so the finished copy becomes the root by
// one rename within the same file system.

#include <filesystem>
#include <string_view>

#include "common/expected.h"

namespace vorlen {

inline constexpr std::string_view kMoveFolderPrefix = ".vorlen-move-";
inline constexpr std::string_view kDestinationNotWritable = "The destination folder is not writable.";

// The failed creation of the move folder, with the system's error as cause.
Error destination_not_writable_error(Error error);

// Owns the move folder: removed with everything in it when the owner goes,
// unless it was renamed into place first. Removal failures are ignored; the
// folder's name marks it as a leftover.
class MoveFolder {
public:
    // A new folder in `parent`, named kMoveFolderPrefix and six random
    // letters and digits; a name already taken is drawn again.
    static Expected<MoveFolder> create(const std::filesystem::path& parent);

    MoveFolder(MoveFolder&& other) noexcept;
    MoveFolder& operator=(MoveFolder&&) = delete;
    MoveFolder(const MoveFolder&) = delete;
    MoveFolder& operator=(const MoveFolder&) = delete;
    ~MoveFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // The folder has become the new game root and must stay.
    void mark_renamed() { path_.clear(); }

private:
    explicit MoveFolder(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;  // empty once renamed or moved from
};

}  // namespace vorlen
