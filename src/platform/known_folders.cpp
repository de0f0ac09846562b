/*
 * Resolves the per-user data folder from the environment, falling back to the user database for
 * the home folder. Also creates folders, turning a failure into an error that names the folder.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace vorlen::platform {
namespace {

std::optional<std::filesystem::path> absolute_variable(const EnvironmentLookup& env, const char* name) {
    auto value = env(name);
    // An empty or relative value counts as unset, so the next source is tried.
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

// The home folder from the user database, for sessions without $HOME.
std::optional<std::filesystem::path> home_from_passwd() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when no limit is known; 16384 bytes are used then.
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 with `found` null when the uid has no entry. That, an error, or a home
    // that is not absolute all yield nothing.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

}  // namespace

Expected<std::filesystem::path> local_data_folder(const EnvironmentLookup& env) {
    // Tried in order: $XDG_DATA_HOME, then $HOME, then the user database.
    if (auto xdg = absolute_variable(env, "XDG_DATA_HOME")) return *xdg;
    auto home = absolute_variable(env, "HOME");
    if (!home) home = home_from_passwd();
    if (!home) return Error("The local application data folder cannot be resolved.");
    return *home / ".local" / "share";
}

Expected<void> create_folder(const std::filesystem::path& folder) {
    std::error_code failure;
    // The error_code overload reports failure here instead of throwing; a folder that already
    // exists is no failure.
    std::filesystem::create_directories(folder, failure);
    // The cause follows after ": ", so the sentence itself has no full stop.
    if (failure) return Error::from_os(failure.value()).with_context("Could not create the folder " + folder.string());
    return success();
}

}  // namespace vorlen::platform
