#pragma once

// One call from the page as the dispatcher hands it to a command, and the
// reading of its arguments. Unreadable arguments are answered with the
// shell's own texts, which name the argument and the command; the command
// itself then never runs.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/command_reply.h"
#include "common/expected.h"
#include "common/json_reader.h"
#include "engine/status.h"
#include "launcher/app_state.h"
#include "launcher/blocking_pool.h"
#include "launcher/launcher_config.h"
#include "launcher/launcher_update_commands.h"
#include "launcher/link_opener.h"
#include "launcher/release_check.h"
#include "launcher/updater_plugin.h"
#include "platform/environment.h"

namespace vorlen {

// What the setup step registers for the commands.
struct ManagedState {
    GameLinks links;
    std::optional<NewsConfig> news;
    AppState app;
    // Registered only in a build with a launcher update feed.
    std::optional<UpdaterPlugin> updater;
};

// The engine's long jobs as the commands reach them. Tests put stand-ins
// here; an empty one makes its command answer kCommandNotAvailable.
struct EngineJobs {
    // The offered release compared with the installed one.
    std::function<Expected<ReleaseCheck>(const EngineContext& context)> check_release;
    // Installs, updates or repairs the game; progress goes to `events`.
    std::function<Expected<Status>(const EngineContext& context, EventSink& events)> run_install;
};

// The answer of a command whose work this build does not have yet.
inline constexpr std::string_view kCommandNotAvailable = "This command is not available in this build.";

// What commands may use besides their call. `managed` is null until the
// setup step has run.
struct CommandServices {
    std::shared_ptr<AppHandle> app;
    EngineJobs jobs;
    std::shared_ptr<const ManagedState> managed;
    BlockingPool* pool = nullptr;
    // The launcher-update commands wait on the network here, never on
    // `pool`, so they hold none of its threads; `pool` when not set.
    BlockingPool* update_tasks = nullptr;
    LinkOpener* opener = nullptr;
    platform::EnvironmentLookup environment;
    // The certificate authority that demo and test builds trust besides the
    // system's; none in a player's build.
    std::optional<std::filesystem::path> extra_ca_file;
    // Raised once the window has gone, so that work still running ends
    // instead of holding the process open: requests of the clients commands
    // make, and a game-folder change. Never raised when empty.
    std::shared_ptr<std::atomic<bool>> closing;
};

struct CommandCall {
    std::string name;
    nlohmann::ordered_json args;
    Reply reply;
};

// The shared state registered under `key`, or the shell's text for state
// that was never registered.
Expected<std::shared_ptr<const ManagedState>> read_managed_state(const CommandCall& call,
                                                                 const CommandServices& services,
                                                                 const std::string& key);
Expected<std::shared_ptr<AppHandle>> read_app_handle(const CommandCall& call, const CommandServices& services);

// The shell's texts for an argument that is missing or cannot be read.
std::string missing_argument_text(const std::string& command, const std::string& key);
std::string invalid_argument_text(const std::string& command, const std::string& key, const std::string& reason);

// A required argument's value. Every command reads its arguments through
// this, so they all refuse the same shapes with the same texts: arguments
// that are not an object, and a key that is missing or null.
Expected<const nlohmann::ordered_json*> find_argument(const std::string& command, const nlohmann::ordered_json& args,
                                                      const std::string& key);

// "invalid type: number, expected a string" and the like.
std::string invalid_type_reason(const nlohmann::ordered_json& value, std::string_view expected);

// A required text argument.
Expected<std::string> read_text_argument(const CommandCall& call, const std::string& key);

// A required argument naming one of `choices` in a JSON string.
template <typename E>
Expected<E> read_choice_argument(const std::string& command, const nlohmann::ordered_json& args, const std::string& key,
                                 const json::Enumeration<E>& choices) {
    VORLEN_TRY_ASSIGN(value, find_argument(command, args, key));
    if (!value->is_string())
        return Error(invalid_argument_text(command, key, invalid_type_reason(*value, choices.expected())));
    const auto& name = value->template get_ref<const std::string&>();
    const auto found = choices.find(name);
    if (!found) return Error(invalid_argument_text(command, key, choices.unknown_variant(name)));
    return *found;
}

// Runs `body` on the blocking pool and answers with what it returns: its
// value as JSON, its failure text, or the text of a body that ended
// abnormally. Commands apply their guards before, on the calling thread, so
// a refusal never waits for a free pool thread.
void run_blocking(const CommandServices& services, Reply reply, std::function<Expected<nlohmann::ordered_json>()> body);

// The same on the launcher-update commands' own threads.
void run_update_task(const CommandServices& services, Reply reply,
                     std::function<Expected<nlohmann::ordered_json>()> body);

// A guard or flag holder moved into a body: bodies are copyable functions,
// the holders are not.
template <typename Held>
std::shared_ptr<Held> hand_over(Held held) {
    return std::make_shared<Held>(std::move(held));
}

// The answer to a body that threw instead of returning.
std::string failed_task_text(const char* what);

}  // namespace vorlen
