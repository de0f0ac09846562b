#include "shell/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/context_standin.h"

namespace vorlen::shell {

namespace {

Expected<void> make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return success();
    return Error::from_errno().with_context("Could not create the folder " + path + ".");
}

}  // namespace

Expected<std::string> launcher_data_folder() {
    std::string base;
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
        base = data_home;
    } else {
        const char* home = std::getenv("HOME");
        std::string home_dir = home && home[0] == '/' ? home : "";
        if (home_dir.empty()) {
            if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) home_dir = entry->pw_dir;
        }
        if (home_dir.empty()) return Error("The home folder is unknown.");
        base = home_dir + "/.local/share";
        VORLEN_TRY(make_folder(home_dir + "/.local"));
    }
    VORLEN_TRY(make_folder(base));
    std::string folder = base + "/" + std::string(standin::kIdentifier);
    VORLEN_TRY(make_folder(folder));
    return folder;
}

}  // namespace vorlen::shell
