/*
 * Turns the built-in configuration and the game-folder preference into the shared state.
 * setup_launcher first parses the configuration, links and news, then registers the updater only
 * when a launcher update feed is configured. It then finds the game root under the local data
 * folder and creates the engine on it. The first failure is returned unchanged.
 */
#include "launcher/setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/engine_context.h"
#include "engine/path_safety.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

Expected<std::string> read_preference(const std::filesystem::path& path) {
    VORLEN_TRY_ASSIGN(fd, platform::open_regular_file(path, O_RDONLY, platform::LinkPolicy::refuse));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Error::from_errno();
    // A file of 16384 bytes or more is refused outright; 16383 bytes is the largest accepted.
    if (static_cast<std::uint64_t>(info.st_size) >= kLocationSizeLimit)
        return Error(std::string(kInvalidGameFolderPreference));
    // The file may grow between the size check and the read; the bound holds
    // for what is read, not for what the metadata said.
    VORLEN_TRY_ASSIGN(bytes, platform::read_at_most(fd.get(), kLocationSizeLimit - 1));
    if (bytes.size() >= kLocationSizeLimit) return Error(std::string(kInvalidGameFolderPreference));
    return bytes;
}

}  // namespace

Expected<std::filesystem::path> find_game_root(const std::filesystem::path& data_dir) {
    const auto preference = data_dir / kLocationFileName;
    VORLEN_TRY(check_path_safety(preference));

    struct stat info {};
    // Any failure of stat, not only a missing file, falls back to data_dir/library.
    if (::stat(preference.c_str(), &info) != 0) return data_dir / kDefaultLibraryName;

    VORLEN_TRY_ASSIGN(bytes, read_preference(preference));
    VORLEN_TRY_ASSIGN(location, read_location(bytes));
    const std::filesystem::path root(location.path);
    // A relative path in the preference is refused rather than resolved against some folder.
    if (!root.is_absolute()) return Error(std::string(kInvalidGameFolderPreference));
    VORLEN_TRY(check_path_safety(root));
    return root;
}

Expected<ManagedState> setup_launcher(const SetupInputs& inputs) {
    VORLEN_TRY_ASSIGN(config, read_launcher_config(inputs.document));
    VORLEN_TRY_ASSIGN(links, read_game_links(inputs.document));
    VORLEN_TRY_ASSIGN(news, read_news_config(inputs.document));
    // A build without a launcher update feed has no updater at all.
    std::optional<UpdaterPlugin> updater;
    if (config.launcher_update) {
        // This is reached only in a build with an update feed, so a missing or bad updater entry
        // ends start-up only there.
        VORLEN_TRY_ASSIGN(registered, register_updater_plugin(inputs.updater_settings, inputs.update_host));
        updater = std::move(registered);
    }

    VORLEN_TRY_ASSIGN(local_data, platform::local_data_folder(inputs.environment));
    const auto data_dir = local_data / inputs.identifier;
    VORLEN_TRY_ASSIGN(root, find_game_root(data_dir));
    // The configuration moves into the engine, while links and news stay with the managed state.
    VORLEN_TRY_ASSIGN(context, create_engine(root, std::move(config), inputs.platform, inputs.client_settings));
    return ManagedState{std::move(links), std::move(news), make_app_state(std::move(context), data_dir),
                        std::move(updater)};
}

}  // namespace vorlen
