#include "platform/process_end.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace vorlen::platform {

bool wait_for_process_end(pid_t pid, std::chrono::milliseconds limit) {
    // A process descriptor, unlike the number, cannot come to name another
    // process that reuses the number. It is opened close-on-exec. Through the
    // system call: this C library's header lacks C linkage for the wrapper.
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process) return errno == ESRCH;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{process.get(), POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace vorlen::platform
