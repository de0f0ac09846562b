/*
 * Turns a game root into the preference's JSON text and saves it in one step, after checking the
 * data folder and creating it when missing.
 */
#include "library/location_file.h"

#include <nlohmann/json.hpp>

#include "common/lossy_utf8.h"
#include "engine/atomic_save.h"
#include "engine/path_safety.h"
#include "library/game_file_copy.h"

namespace vorlen {

Expected<std::string> write_location_json(const std::filesystem::path& root) {
    const std::string& text = root.native();
    // A path that the lossy conversion would alter is refused, because saving the altered text
    // would name another folder.
    if (to_lossy_utf8(text) != text) return Error(std::string(kPathNotUtf8));
    return "{\"path\":" + nlohmann::json(text).dump() + "}";
}

Expected<void> save_location_file(const std::filesystem::path& data_dir, const std::filesystem::path& root) {
    VORLEN_TRY(check_path_safety(data_dir));
    VORLEN_TRY(create_dirs(data_dir));
    VORLEN_TRY_ASSIGN(bytes, write_location_json(root));
    return save_file_atomically(data_dir / kLocationFileName, bytes);
}

}  // namespace vorlen
