#pragma once

// The player's choice of graphics interface for a game start, and the
// argument list the game gets for it.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.h"
#include "common/json_reader.h"

namespace vorlen {

inline constexpr std::string_view kGraphicsOverridesWindowsOnly =
    "Graphics API overrides are only supported on Windows.";

enum class GraphicsApi { automatic, vulkan, dx11, dx12 };

// The four names as the page and the tools give them: "automatic",
// "vulkan", "dx11", "dx12".
json::Enumeration<GraphicsApi> graphics_api_choices();

// Automatic keeps the configured arguments as they are. Any other choice
// needs a Windows platform key ("windows-..."): the configured override
// flags are dropped (exact matches only) and the chosen one goes last.
Expected<std::vector<std::string>> game_arguments(GraphicsApi choice, std::string_view platform,
                                                  const std::vector<std::string>& configured);

}  // namespace vorlen
