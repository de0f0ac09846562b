/*
 * Fills buffers from getrandom, looping because a call can return fewer bytes than asked or be
 * interrupted, and builds random names from six such bytes.
 */
#include "platform/secure_random.h"

#include <sys/random.h>

#include <array>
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

Expected<std::string> random_file_name(std::string_view prefix) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> random{};
    VORLEN_TRY(fill_secure_random(random));
    std::string name(prefix);
    // Each byte maps to one of 62 characters by remainder; for example, byte 200 gives 200 % 62 =
    // 14, the letter O.
    for (const unsigned char r : random) name.push_back(kAlphabet[r % kAlphabet.size()]);
    return name;
}

}  // namespace vorlen::platform
