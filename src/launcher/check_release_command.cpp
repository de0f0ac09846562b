#include "engine/error_journal.h"
#include "launcher/commands.h"
#include "launcher/operation.h"

namespace vorlen {

void check_release_command(CommandCall call, const CommandServices& services) {
    auto managed = read_managed_state(call, services, "state");
    if (!managed) return call.reply.reject(managed.error().text());

    // The guards answer at once, whatever the pool is busy with. An
    // operation may still begin while a check runs; the flag is only
    // looked at here.
    const AppState& state = (*managed)->app;
    if (state.operation->load()) return call.reply.reject(std::string(kAnotherOperation));
    auto flag = FlagGuard::take(state.release_check);
    if (!flag) return call.reply.reject(std::string(kAnotherUpdateCheck));
    auto taken = std::make_shared<FlagGuard>(std::move(*flag));
    auto context = snapshot_context(state);
    if (!context) return call.reply.reject(context.error().text());

    run_blocking(services, std::move(call.reply),
                 [taken, context = std::move(*context),
                  check = services.jobs.check_release]() -> Expected<nlohmann::ordered_json> {
                     if (!check) return Error(std::string(kCommandNotAvailable));
                     auto offered = check(context);
                     if (!offered) return Error(log_error(context.root, offered.error()));
                     return nlohmann::ordered_json::parse(serialize_release_check(*offered));
                 });
}

}  // namespace vorlen
