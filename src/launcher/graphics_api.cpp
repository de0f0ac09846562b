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

constexpr std::string_view kExpected = "one of `automatic`, `vulkan`, `dx11`, `dx12`";

const Choice* find_choice(std::string_view name) {
    for (const auto& choice : kChoices)
        if (choice.name == name) return &choice;
    return nullptr;
}

const Choice& choice_of(GraphicsApi api) {
    return *std::find_if(kChoices.begin(), kChoices.end(), [api](const Choice& c) { return c.api == api; });
}

Error unknown_variant(std::string_view name) {
    return Error("unknown variant `" + std::string(name) + "`, expected " + std::string(kExpected));
}

Error wrong_type(const nlohmann::ordered_json& value) {
    return Error("invalid type: " + std::string(value.type_name()) + ", expected " + std::string(kExpected));
}

}  // namespace

Expected<GraphicsApi> read_graphics_api(const nlohmann::ordered_json* value) {
    if (value == nullptr || value->is_null()) return GraphicsApi::automatic;
    std::string name;
    if (value->is_string()) {
        name = value->get<std::string>();
    } else if (value->is_object() && value->size() == 1 && value->begin().value().is_null()) {
        name = value->begin().key();
    } else {
        return wrong_type(*value);
    }
    const Choice* choice = find_choice(name);
    if (choice == nullptr) return unknown_variant(name);
    return choice->api;
}

Expected<std::vector<std::string>> game_arguments(GraphicsApi choice, std::string_view platform,
                                                  const std::vector<std::string>& configured) {
    if (choice == GraphicsApi::automatic) return configured;
    if (!platform.starts_with("windows-")) return Error(std::string(kGraphicsOverridesWindowsOnly));
    std::vector<std::string> arguments;
    arguments.reserve(configured.size() + 1);
    for (const auto& argument : configured) {
        const bool is_override = std::any_of(kChoices.begin(), kChoices.end(), [&](const Choice& c) {
            return !c.flag.empty() && c.flag == argument;
        });
        if (!is_override) arguments.push_back(argument);
    }
    arguments.emplace_back(choice_of(choice).flag);
    return arguments;
}

}  // namespace vorlen
