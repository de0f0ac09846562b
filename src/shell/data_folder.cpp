/*
 * Finds the user's local data folder, appends the application identifier, creates the result and
 * returns the first failure as the error.
 */
#include "shell/data_folder.h"

#include "context/app_context.h"
#include "platform/environment.h"
#include "platform/known_folders.h"

namespace vorlen::shell {

Expected<std::string> launcher_data_folder() {
    VORLEN_TRY_ASSIGN(base, platform::local_data_folder(platform::process_environment()));
    const std::filesystem::path folder = base / std::string(context::kAppIdentifier);
    VORLEN_TRY(platform::create_folder(folder));
    return folder.string();
}

}  // namespace vorlen::shell
