#include "engine/error_journal.h"
#include "launcher/operation.h"
#include "launcher/commands.h"

namespace vorlen {

void check_release_command(CommandCall call, const CommandServices& services) {
    auto managed = read_managed_state(call, services, "state");
    if (!managed) return call.reply.reject(managed.error().text());

    run_blocking(services, std::move(call.reply),
                 [state = (*managed)->app, check = services.jobs.check_release]()
                     -> Expected<nlohmann::ordered_json> {
                     // An operation may still begin while a check runs; the
                     // flag is only looked at here.
                     if (state.operation->load()) return Error(std::string(kAnotherOperation));
                     auto taken = FlagGuard::take(state.release_check);
                     if (!taken) return Error(std::string(kAnotherUpdateCheck));

                     VORLEN_TRY_ASSIGN(context, snapshot_context(state));
                     if (!check) return Error(std::string(kCommandNotAvailable));
                     auto offered = check(context);
                     if (!offered) return Error(log_error(context.root, offered.error()));
                     return nlohmann::ordered_json::parse(serialize_release_check(*offered));
                 });
}

}  // namespace vorlen
