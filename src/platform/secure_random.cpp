#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>

namespace vorlen::platform {

Expected<void> fill_secure_random(std::span<unsigned char> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Error::from_errno();
        }
        filled += static_cast<std::size_t>(got);
    }
    return success();
}

}  // namespace vorlen::platform
