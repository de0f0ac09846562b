#pragma once

// Writing the game-folder preference `library-location.json`, which the
// setup step reads at the next start.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace vorlen {

inline constexpr std::string_view kLocationFileName = "library-location.json";
inline constexpr std::string_view kPathNotUtf8 = "path contains invalid UTF-8 characters";

// {"path":"<root>"}: compact, one key, no line break. A path that is not
// valid UTF-8 cannot be written, since the reader could not give it back.
Expected<std::string> write_location_json(const std::filesystem::path& root);

// Names `root` in data_dir/library-location.json, replacing the file in one
// step; data_dir is made when missing and must hold no link.
Expected<void> save_location_file(const std::filesystem::path& data_dir, const std::filesystem::path& root);

}  // namespace vorlen
