/*
 * Maps each graphics interface choice to its page name and its game flag through one table,
 * kChoices. The JSON enumeration and the argument builder both read that table, so a new row
 * changes both.
 */
#include "launcher/graphics_api.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace vorlen {
namespace {

struct Choice {
    std::string_view name;
    GraphicsApi api;
    std::string_view flag;  // empty for automatic
};

constexpr std::array<Choice, 4> kChoices{{
    {"automatic", GraphicsApi::automatic, ""},
    {"vulkan", GraphicsApi::vulkan, "-force-vulkan"},
    {"dx11", GraphicsApi::dx11, "-force-d3d11"},
    {"dx12", GraphicsApi::dx12, "-force-d3d12"},
}};

// Every GraphicsApi enumerator has a row in kChoices, so the search always finds one and the
// dereference is of a real element.
const Choice& choice_of(GraphicsApi api) {
    return *std::find_if(kChoices.begin(), kChoices.end(), [api](const Choice& c) { return c.api == api; });
}

}  // namespace

json::Enumeration<GraphicsApi> graphics_api_choices() {
    static const json::Enumeration<GraphicsApi> choices({{std::string(kChoices[0].name), kChoices[0].api},
                                                         {std::string(kChoices[1].name), kChoices[1].api},
                                                         {std::string(kChoices[2].name), kChoices[2].api},
                                                         {std::string(kChoices[3].name), kChoices[3].api}});
    return choices;
}

Expected<std::vector<std::string>> game_arguments(GraphicsApi choice, std::string_view platform,
                                                  const std::vector<std::string>& configured) {
    // Automatic returns the list untouched on any platform, configured override flags included.
    if (choice == GraphicsApi::automatic) return configured;
    if (!platform.starts_with("windows-")) return Error(std::string(kGraphicsOverridesWindowsOnly));
    std::vector<std::string> arguments;
    arguments.reserve(configured.size() + 1);
    for (const auto& argument : configured) {
        // Example: configured {"-screen-fullscreen", "-force-vulkan"} with dx12 on "windows-x64"
        // keeps the first, drops the second and appends "-force-d3d12". The empty flag of
        // automatic is excluded, so an empty configured argument is never taken for an override.
        const bool is_override = std::any_of(kChoices.begin(), kChoices.end(),
                                             [&](const Choice& c) { return !c.flag.empty() && c.flag == argument; });
        if (!is_override) arguments.push_back(argument);
    }
    arguments.emplace_back(choice_of(choice).flag);
    return arguments;
}

}  // namespace vorlen
