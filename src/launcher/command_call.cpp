/*
 * Answers the page's commands: it builds the shell's texts for unreadable arguments and
 * unregistered state, reads required arguments, and runs command bodies on a pool. run_on wraps
 * each body so that its value, its failure or any exception it throws becomes exactly one resolve
 * or reject on the reply.
 */
#include "launcher/command_call.h"

namespace vorlen {

std::string missing_argument_text(const std::string& command, const std::string& key) {
    // Example: command launch_game with key title gives "invalid args `title` for command
    // `launch_game`: command launch_game missing required key title".
    return invalid_argument_text(command, key, "command " + command + " missing required key " + key);
}

std::string invalid_argument_text(const std::string& command, const std::string& key, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

Expected<std::shared_ptr<const ManagedState>> read_managed_state(const CommandCall& call,
                                                                 const CommandServices& services,
                                                                 const std::string& key) {
    // The key only names the field in the text; there is one shared state, whatever the key is.
    if (!services.managed)
        return Error("state not managed for field `" + key + "` on command `" + call.name +
                     "`. You must call `.manage()` before using this command");
    return services.managed;
}

Expected<std::shared_ptr<AppHandle>> read_app_handle(const CommandCall& call, const CommandServices& services) {
    if (!services.app) return Error("the application handle is not available to command `" + call.name + "`");
    return services.app;
}

Expected<const nlohmann::ordered_json*> find_argument(const std::string& command, const nlohmann::ordered_json& args,
                                                      const std::string& key) {
    if (!args.is_object()) return Error(invalid_argument_text(command, key, "the arguments are not an object"));
    auto found = args.find(key);
    // A null value is refused as missing, the same as an absent key.
    if (found == args.end() || found->is_null()) return Error(missing_argument_text(command, key));
    // Points into args, so it holds only while args lives unchanged.
    return &*found;
}

std::string invalid_type_reason(const nlohmann::ordered_json& value, std::string_view expected) {
    return "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected);
}

Expected<std::string> read_text_argument(const CommandCall& call, const std::string& key) {
    VORLEN_TRY_ASSIGN(value, find_argument(call.name, call.args, key));
    if (!value->is_string())
        return Error(invalid_argument_text(call.name, key, invalid_type_reason(*value, "a string")));
    return value->get<std::string>();
}

std::string failed_task_text(const char* what) {
    // Null comes from a thrown value that is not a std::exception.
    if (what == nullptr) return "task panicked";
    return std::string("task panicked with message \"") + what + "\"";
}

namespace {

void run_on(BlockingPool& pool, Reply reply, std::function<Expected<nlohmann::ordered_json>()> body) {
    pool.submit([reply = std::move(reply), body = std::move(body)]() mutable {
        std::optional<Expected<nlohmann::ordered_json>> outcome;
        try {
            // Any exception is caught here so it becomes a rejection, instead of escaping to the
            // pool, which discards it.
            outcome.emplace(body());
        } catch (const std::exception& error) {
            outcome.emplace(Error(failed_task_text(error.what())));
        } catch (...) {
            outcome.emplace(Error(failed_task_text(nullptr)));
        }
        // Guards and flags the body holds are given back before the page
        // hears the answer, so its next call is never refused by them.
        body = nullptr;
        // Exactly one answer per call, given after the body and its captures are gone.
        if (*outcome)
            reply.resolve(**outcome);
        else
            reply.reject(outcome->error().text());
    });
}

}  // namespace

void run_blocking(const CommandServices& services, Reply reply,
                  std::function<Expected<nlohmann::ordered_json>()> body) {
    // services.pool must be set; it is dereferenced without a check.
    run_on(*services.pool, std::move(reply), std::move(body));
}

void run_update_task(const CommandServices& services, Reply reply,
                     std::function<Expected<nlohmann::ordered_json>()> body) {
    run_on(services.update_tasks ? *services.update_tasks : *services.pool, std::move(reply), std::move(body));
}

}  // namespace vorlen
