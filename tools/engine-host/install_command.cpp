#include <malloc.h>

#include "engine/install_job.h"
#include "host_command.h"

namespace vorlen::host {
namespace {

// Chunk buffers of up to 2 MiB pass between eight download threads and the
// writer. glibc would raise its mmap threshold after the first such buffer
// is freed and then keep them in per-thread heaps, where freed space is
// rarely returned; a fixed threshold keeps each one mapped on its own, so
// the process holds only the buffers in flight.
constexpr int kOwnMappingFromBytes = 1 << 20;

}  // namespace

Expected<std::string> run_install_command(HostInvocation& invocation) {
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFromBytes);
    VORLEN_TRY_ASSIGN(status, run_install(invocation.context, invocation.events));
    return serialize_status(status);
}

}  // namespace vorlen::host
