#include "engine/install_state.h"
#include "engine/installed_verification.h"
#include "host_command.h"

namespace vorlen::host {

// Re-hashes the current version's files; the answer names what was checked.
Expected<std::string> run_verify(HostInvocation& invocation) {
    VORLEN_TRY_ASSIGN(state, load_state(invocation.context.root));
    if (!state.current) return Error("Install the game first.");
    VORLEN_TRY(verify_installation(invocation.context, state.current->directory));
    return serialize_installed(*state.current);
}

}  // namespace vorlen::host
