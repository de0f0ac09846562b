#include "engine/game_file_create.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/regular_file.h"

namespace vorlen {

mode_t game_file_mode(bool executable) { return executable ? 0755 : 0644; }

Expected<platform::UniqueFd> create_game_file(const std::filesystem::path& path, bool executable, bool readable) {
    const mode_t mode = game_file_mode(executable);
    const int access = readable ? O_RDWR : O_WRONLY;
    VORLEN_TRY_ASSIGN(
        file, platform::open_regular_file(path, access | O_CREAT | O_TRUNC, platform::LinkPolicy::refuse, mode));
    // The creation mode passes through the umask.
    if (::fchmod(file.get(), mode) != 0) return Error::from_errno();
    return file;
}

}  // namespace vorlen
