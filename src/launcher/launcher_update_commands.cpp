/*
 * Runs the launcher's two self-update commands on top of LauncherUpdater: a check that reports the
 * newer version's text, and an install that stages the new executable and starts it. Each call
 * reads the update configuration from the engine context and the host details from the plugin,
 * then builds a fresh updater with the check or the install time limit. Every updater failure goes
 * back to the page as plain text. The check runs under the update-check flag and the install under
 * the operation guard; the `_holding` and `_guarded` variants serve callers that already hold
 * them.
 */
#include "launcher/launcher_update_commands.h"

#include <nlohmann/json.hpp>

#include "common/url.h"
#include "engine/game_root.h"
#include "launcher/launcher_install.h"
#include "launcher/launcher_updater.h"
#include "launcher/operation.h"
#include "platform/detached_process.h"

namespace vorlen {
namespace {

// Returned both before the download starts and again after it ends, because the game may have been
// started while the bytes arrived.
constexpr std::string_view kCloseTheGame = "Close the game before updating the launcher.";

// The host's own version is parsed first, so a malformed build version fails before the endpoint
// is looked at; LauncherUpdater::create then refuses a non-https endpoint.
Expected<LauncherUpdater> make_updater(const LauncherUpdate& update, const LauncherUpdateHost& host,
                                       std::chrono::milliseconds time_limit) {
    auto current = context::SemanticVersion::parse(host.current_version);
    if (!current.ok()) return std::move(current).error();
    return LauncherUpdater::create(UpdaterSettings{.endpoint = update.endpoint,
                                                   .public_key = update.public_key,
                                                   .time_limit = time_limit,
                                                   .target = host.target,
                                                   .current_version = *current,
                                                   .extra_ca_file = host.extra_ca_file,
                                                   .stop = host.stop});
}

// The page sees one text per failure.
Error page_text(const Error& error) { return Error(error.text()); }

// The staged copy gets kApplyUpdateFlag and the executable to replace as its two arguments, which
// is the exact shape main's apply branch checks for (argc == 3). It runs in the staged file's own
// folder.
Expected<void> start_detached(const std::filesystem::path& staged, const std::filesystem::path& target) {
    auto started =
        platform::spawn_detached(staged, {std::string(kApplyUpdateFlag), target.string()}, staged.parent_path());
    if (!started.ok()) return std::move(started).error();
    return success();
}

}  // namespace

// For example, downloaded 4096, installing false and no total give
// {"downloaded":4096,"installing":false,"total":null}; ordered_json keeps the key order that the
// header promises.
std::string launcher_update_progress_json(std::uint64_t downloaded, bool installing,
                                          std::optional<std::uint64_t> total) {
    nlohmann::ordered_json payload;
    payload["downloaded"] = downloaded;
    payload["installing"] = installing;
    payload["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
    return payload.dump();
}

// FlagGuard::take yields nothing while the flag is held, so a second concurrent check fails at
// once instead of waiting.
Expected<FlagGuard> take_update_check(const AppState& state) {
    auto taken = FlagGuard::take(state.launcher_update_check);
    if (!taken) return Error("Another launcher update check is already running.");
    return std::move(*taken);
}

Expected<std::optional<std::string>> check_launcher_update(const AppState& state, const UpdaterPlugin* plugin) {
    // `flag` lives until the holding variant returns, so the flag stays taken for the whole
    // network check.
    VORLEN_TRY_ASSIGN(flag, take_update_check(state));
    return check_launcher_update_holding(state, plugin);
}

Expected<std::optional<std::string>> check_launcher_update_holding(const AppState& state, const UpdaterPlugin* plugin) {
    // Only the update settings are copied under the lock, so the lock is not held during the
    // request; an empty result means the context could not be reached.
    auto copied = state.context->with_lock([](EngineContext& context) { return context.config.launcher_update; });
    if (!copied) return Error(std::string(kInstallationStateUnavailable));
    const std::optional<LauncherUpdate>& update = *copied;
    // The plugin exists exactly when the configuration has a feed.
    if (!update || plugin == nullptr) return Error("Launcher updates are not configured in this build.");
    const LauncherUpdateHost& host = plugin->host;
    auto updater = make_updater(*update, host, host.check_time_limit);
    if (!updater.ok()) return page_text(updater.error());
    auto offer = updater->check();
    if (!offer.ok()) return page_text(offer.error());
    // A feed without a newer version is an empty answer, not an error.
    if (!offer->has_value()) return std::optional<std::string>{};
    return std::optional<std::string>((*offer)->version);
}

Expected<bool> install_launcher_update(const AppState& state, std::string_view version, EventSink& events,
                                       const UpdaterPlugin* plugin) {
    // The operation guard is taken before the context is copied, so two installs cannot both pass
    // this point.
    auto guard = begin_operation(state);
    if (!guard.ok()) return std::move(guard).error();
    auto context = snapshot_context(state);
    if (!context.ok()) return std::move(context).error();
    return install_guarded_launcher_update(std::move(*guard), std::move(*context), version, events, plugin);
}

// The guard is held until this returns, however it ends.
Expected<bool> install_guarded_launcher_update([[maybe_unused]] FlagGuard guard, EngineContext context,
                                               std::string_view version, EventSink& events,
                                               const UpdaterPlugin* plugin) {
    // The root lock stays in `root_lock` until the function returns, so it covers the whole
    // download and staging.
    auto root_lock = prepare_game_root(context.root);
    if (!root_lock.ok()) return Error(root_lock.error().message());
    if (is_game_running(context.root)) return Error(std::string(kCloseTheGame));
    if (!context.config.launcher_update || plugin == nullptr) return Error("Launcher updates are not configured.");
    const LauncherUpdateHost& host = plugin->host;

    // The feed is asked again rather than trusting the page's version, with the install time limit
    // instead of the check one.
    auto updater = make_updater(*context.config.launcher_update, host, host.install_time_limit);
    if (!updater.ok()) return page_text(updater.error());
    auto offer = updater->check();
    if (!offer.ok()) return page_text(offer.error());
    if (!offer->has_value()) return false;
    // For example, the page checked and showed 1.2.0 but the feed now offers 1.3.0; installing a
    // version the user never saw is refused.
    if ((*offer)->version != version) return Error("The available launcher version changed. Check for updates again.");
    auto url = parse_url((*offer)->download_url);
    // Checked here as well as inside download, so a non-https offer fails before any progress
    // event is sent.
    if (!url.ok() || url->scheme != "https") return Error(std::string(kHttpsDownloadRequired));

    std::uint64_t downloaded = 0;
    // `downloaded` sums the piece lengths into a running total; a failed emit is ignored, so the
    // page missing an event does not stop the download.
    auto bytes = updater->download(**offer, [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
        downloaded += piece;
        (void)events.emit(kLauncherUpdateProgressEvent, launcher_update_progress_json(downloaded, false, total));
    });
    if (!bytes.ok()) return page_text(bytes.error());
    if (is_game_running(context.root)) return Error(std::string(kCloseTheGame));
    (void)events.emit(kLauncherUpdateProgressEvent, launcher_update_progress_json(downloaded, true, downloaded));

    // The signature is checked before the binary check and before anything is written, so unsigned
    // bytes never reach the staging folder.
    auto verified = updater->verify(*bytes, **offer);
    if (!verified.ok()) return page_text(verified.error());
    auto binary = check_launcher_binary(*bytes);
    if (!binary.ok()) return page_text(binary.error());
    auto staged = write_private_launcher(*bytes, host.staging_parent);
    if (!staged.ok()) return page_text(staged.error());
    // A host-supplied starter replaces the detached spawn when one is set.
    auto start = host.start_installer ? host.start_installer : start_detached;
    auto started = start(*staged, host.launcher_executable);
    if (!started.ok()) return page_text(started.error());
    // True only after the installer process has started; a missing offer returned false earlier.
    return true;
}

}  // namespace vorlen
