#pragma once

// The player's choice of graphics interface for a game start, and the
// argument list the game gets for it.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.h"

namespace vorlen {

inline constexpr std::string_view kGraphicsOverridesWindowsOnly =
    "Graphics API overrides are only supported on Windows.";

enum class GraphicsApi { automatic, vulkan, dx11, dx12 };

// Reads the value of the `graphicsApi` argument: absent (pass nullptr) or
// null means automatic; otherwise one of "automatic", "vulkan", "dx11",
// "dx12", or an object whose single key is such a name with the value null.
// Anything else is refused with the reader's message.
Expected<GraphicsApi> read_graphics_api(const nlohmann::ordered_json* value);

// Automatic keeps the configured arguments as they are. Any other choice
// needs a Windows platform key ("windows-..."): the configured override
// flags are dropped (exact matches only) and the chosen one goes last.
Expected<std::vector<std::string>> game_arguments(GraphicsApi choice, std::string_view platform,
                                                  const std::vector<std::string>& configured);

}  // namespace vorlen
