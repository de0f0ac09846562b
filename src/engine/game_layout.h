#pragma once

// Names of everything the engine keeps in a game root. Nothing else is ever
// created there, and entries whose names do not follow these forms are
// left alone.

#include <cstddef>
#include <string_view>

namespace vorlen {

inline constexpr std::string_view kStateFileName = "state.json";
inline constexpr std::string_view kOperationLockName = "operation.lock";
inline constexpr std::string_view kJournalName = "launcher.log";
inline constexpr std::string_view kVersionsDirName = "versions";
inline constexpr std::string_view kStagingDirName = "staging";
inline constexpr std::string_view kDownloadsDirName = "downloads";

// Inside a version folder (and inside a staging folder while it is built).
inline constexpr std::string_view kGameDirName = "game";
inline constexpr std::string_view kStoredManifestName = "manifest.json";

// A staging folder is this prefix and six random letters and digits.
inline constexpr std::string_view kStagingPrefix = "install-";

// A partial chunk download in `downloads` is its download checksum and this.
inline constexpr std::string_view kPartialSuffix = ".part";

// The engine's writers first write a file under this prefix and six random
// letters and digits, then rename it into place; one that a killed process
// left behind is removed by the next job's clean-up.
inline constexpr std::string_view kTemporaryFilePrefix = ".tmp";
inline constexpr std::size_t kTemporaryFileRandomLength = 6;

}  // namespace vorlen
