/*
 * Checks for the latest release through the engine context and returns its serialized result.
 */
#include "host_command.h"
#include "launcher/release_check.h"

namespace vorlen::host {

Expected<std::string> run_check(HostInvocation& invocation) {
    VORLEN_TRY_ASSIGN(check, check_latest_release(invocation.context));
    return serialize_release_check(check);
}

}  // namespace vorlen::host
