#include "library/location_file.h"

#include <nlohmann/json.hpp>

#include "common/lossy_utf8.h"

namespace vorlen {

Expected<std::string> write_location_json(const std::filesystem::path& root) {
    const std::string& text = root.native();
    if (to_lossy_utf8(text) != text) return Error(std::string(kPathNotUtf8));
    return "{\"path\":" + nlohmann::json(text).dump() + "}";
}

}  // namespace vorlen
