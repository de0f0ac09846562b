/*
 * Reads the install status from the engine context and returns it serialized as JSON.
 */
#include "engine/status.h"
#include "host_command.h"

namespace vorlen::host {

Expected<std::string> run_status(HostInvocation& invocation) {
    VORLEN_TRY_ASSIGN(status, read_status(invocation.context));
    return serialize_status(status);
}

}  // namespace vorlen::host
