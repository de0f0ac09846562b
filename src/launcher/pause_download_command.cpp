#include "launcher/commands.h"
#include "launcher/operation.h"

namespace vorlen {

void pause_download_command(CommandCall call, const CommandServices& services) {
    auto managed = read_managed_state(call, services, "state");
    if (!managed) return call.reply.reject(managed.error().text());

    auto context = snapshot_context((*managed)->app);
    if (!context) return call.reply.reject(context.error().text());
    // Every copy shares the flag, so the running job's copy sees it; the
    // next operation clears it when it begins.
    context->paused->store(true);
    call.reply.resolve(nullptr);
}

}  // namespace vorlen
