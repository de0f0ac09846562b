/*
 * Creates game files beneath a held root folder and sets their mode with fchmod, so executables
 * end up 0755 and others 0644 whatever the umask.
 */
#include "engine/game_file_create.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vorlen {

mode_t game_file_mode(bool executable) { return executable ? 0755 : 0644; }

Expected<platform::UniqueFd> create_game_file(const RootFolder& root, const std::filesystem::path& path,
                                              bool executable, bool readable) {
    const mode_t mode = game_file_mode(executable);
    // Write-only unless the caller will read the file back.
    VORLEN_TRY_ASSIGN(file, root.create_file(path, readable ? O_RDWR : O_WRONLY, mode));
    // The creation mode passes through the umask.
    if (::fchmod(file.get(), mode) != 0) return Error::from_errno().with_context(path.string());
    return file;
}

}  // namespace vorlen
