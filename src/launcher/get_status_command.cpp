#include "engine/error_journal.h"
#include "engine/status.h"
#include "launcher/commands.h"
#include "launcher/operation.h"

namespace vorlen {

void get_status_command(CommandCall call, const CommandServices& services) {
    auto managed = read_managed_state(call, services, "state");
    if (!managed) return call.reply.reject(managed.error().text());

    run_blocking(services, std::move(call.reply), [state = (*managed)->app]() -> Expected<nlohmann::ordered_json> {
        // A refusal is not journaled: the game folder may be the
        // very thing that is missing.
        VORLEN_TRY_ASSIGN(context, snapshot_context(state));
        auto status = read_status(context);
        if (!status) return Error(log_error(context.root, status.error()));
        return nlohmann::ordered_json::parse(serialize_status(*status));
    });
}

}  // namespace vorlen
