#include "shell/data_folder.h"

#include <system_error>

#include "platform/environment.h"
#include "platform/known_folders.h"
#include "context/app_context.h"

namespace vorlen::shell {

Expected<std::string> launcher_data_folder() {
    VORLEN_TRY_ASSIGN(base, platform::local_data_folder(platform::process_environment()));
    const std::filesystem::path folder = base / std::string(context::kAppIdentifier);
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) return Error::from_os(failure.value()).with_context("Could not create the folder " + folder.string() + ".");
    return folder.string();
}

}  // namespace vorlen::shell
