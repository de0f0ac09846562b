#include "shell/window_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vorlen::shell {

// The first thread's id is the process id; no state needs to be recorded.
bool on_window_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

void report_off_window_thread(const char* what) {
    std::fprintf(stderr, "%s taken, dropped or used off the window thread\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace vorlen::shell
