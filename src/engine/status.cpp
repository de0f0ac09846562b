/*
 * Assembles a Status from the install state loaded from a root folder, the context's configuration
 * and platform, and a running check, then renders it as JSON. Both read_status overloads share
 * status_of and differ only in the root they read; the install path always comes from the context.
 */
#include "engine/status.h"

#include <nlohmann/json.hpp>

#include "common/lossy_utf8.h"
#include "engine/game_root.h"
#include "engine/install_state.h"

namespace vorlen {

namespace {

Status status_of(const EngineContext& context, const InstallState& state, bool running) {
    Status status;
    if (state.current) status.installed = state.current->version;
    // Lossy conversion, so a path that is not valid UTF-8 still gives text.
    status.install_path = to_lossy_utf8(context.root.native());
    // Only presence counts; the release fetch judges the values.
    status.configured = context.config.release_base_url.has_value() && context.config.public_key.has_value();
    status.platform = context.platform;
    status.running = running;
    return status;
}

}  // namespace

Expected<Status> read_status(const EngineContext& context) {
    VORLEN_TRY_ASSIGN(state, load_state(context.root));
    return status_of(context, state, is_game_running(context.root));
}

Expected<Status> read_status(const EngineContext& context, const RootFolder& root) {
    VORLEN_TRY_ASSIGN(state, load_state(root));
    return status_of(context, state, is_game_running(root));
}

std::string serialize_status(const Status& status) {
    nlohmann::ordered_json json;
    json["installed"] = status.installed ? nlohmann::ordered_json(*status.installed) : nlohmann::ordered_json();
    json["installPath"] = status.install_path;
    json["configured"] = status.configured;
    json["platform"] = status.platform;
    json["running"] = status.running;
    // An indent of -1 gives compact output; non-ASCII stays UTF-8, and invalid bytes become U+FFFD
    // instead of throwing.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vorlen
