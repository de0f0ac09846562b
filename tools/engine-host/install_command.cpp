#include "engine/install_job.h"
#include "host_command.h"

namespace vorlen::host {

Expected<std::string> run_install_command(HostInvocation& invocation) {
    VORLEN_TRY_ASSIGN(status, run_install(invocation.context, invocation.events));
    return serialize_status(status);
}

}  // namespace vorlen::host
