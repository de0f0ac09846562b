// The launcher's entry point: the window, the setup step and the commands.

#include <malloc.h>

#include <atomic>
#include <memory>
#include <utility>

#include "context/app_context.h"
#include "engine/engine_context.h"
#include "engine/install_job.h"
#include "engine/platform_key.h"
#include "launcher/builtin_config.h"
#include "launcher/commands.h"
#include "launcher/launcher_install.h"
#include "launcher/operation.h"
#include "launcher/setup.h"
#include "launcher/updater_plugin.h"
#include "shell/run.h"

namespace {

// Enough threads for an install, a release check, the status polls and the
// news at once; more calls wait their turn.
constexpr std::size_t kCommandBodyThreads = 8;
// One launcher-update check and one launcher install at a time, which their
// flags already ensure.
constexpr std::size_t kUpdateTaskThreads = 2;

// Installs pass chunk buffers of up to 2 MiB between threads. glibc would
// raise its mmap threshold after the first such buffer is freed and keep the
// rest in per-thread heaps that rarely shrink, so a launcher left open after
// an install would hold that memory; a fixed threshold gives each buffer a
// mapping of its own that goes back to the system when freed.
constexpr int kOwnMappingFromBytes = 1 << 20;

std::optional<std::filesystem::path> extra_certificate_authority() {
#ifdef VORLEN_LAUNCHER_EXTRA_CA
    // Only builds made for the demo and the window tests name one.
    return std::filesystem::path(VORLEN_LAUNCHER_EXTRA_CA);
#else
    return std::nullopt;
#endif
}

vorlen::LauncherUpdateHost launcher_update_host(std::shared_ptr<const std::atomic<bool>> closing) {
    vorlen::LauncherUpdateHost host;
    host.current_version = std::string(vorlen::context::builtin_context_values().version);
    host.target = std::string(vorlen::kBuildPlatformKey);
    host.extra_ca_file = extra_certificate_authority();
    host.stop = std::move(closing);
    std::error_code ignored;
    host.staging_parent = std::filesystem::temp_directory_path(ignored);
    host.launcher_executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return host;
}

// Everything the commands share. The setup step fills it on the window
// thread before the page loads, and the dispatcher reads it on the same
// thread, so it needs no lock.
struct Launcher {
    // Raised once the window has gone; see ~Launcher.
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
    vorlen::SystemLinkOpener opener;
    vorlen::CommandServices services;
    // Last, so their threads are joined before anything their work uses goes.
    vorlen::BlockingPool pool{kCommandBodyThreads};
    vorlen::BlockingPool update_tasks{kUpdateTaskThreads, "launcher-update"};

    // Once the window has gone, work still running ends at its next check
    // instead of holding the process open: requests in flight, a folder
    // change (abandoned like a failed one) and, by the pause flag, an
    // install. The closing flag goes first, so a folder change that meets
    // the pause flag knows why.
    ~Launcher() {
        closing->store(true);
        if (services.managed) {
            if (auto context = vorlen::snapshot_context(services.managed->app)) context->paused->store(true);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFromBytes);

    // A self-update started in its apply mode does its work before anything
    // of the window exists.
    if (argc == 3 && std::string_view(argv[1]) == vorlen::kApplyUpdateFlag) {
        // By its real path, so the staged copy and its folder can be removed
        // once they have served.
        std::error_code unresolved;
        auto self = std::filesystem::read_symlink("/proc/self/exe", unresolved);
        return vorlen::apply_launcher_update(unresolved ? std::filesystem::path("/proc/self/exe") : self, argv[2]);
    }

    auto launcher = std::make_unique<Launcher>();
    launcher->services.pool = &launcher->pool;
    launcher->services.update_tasks = &launcher->update_tasks;
    launcher->services.opener = &launcher->opener;
    launcher->services.environment = vorlen::platform::process_environment();
    launcher->services.extra_ca_file = extra_certificate_authority();
    launcher->services.closing = launcher->closing;
    launcher->services.jobs.check_release = &vorlen::check_latest_release;
    launcher->services.jobs.run_install = [](const vorlen::EngineContext& context, vorlen::EventSink& events) {
        return vorlen::run_install(context, events);
    };

    vorlen::shell::RunOptions options;
    options.extra_certificates = extra_certificate_authority();
    options.setup = [&launcher](std::shared_ptr<vorlen::AppHandle> app) -> vorlen::Expected<void> {
        vorlen::SetupInputs inputs{vorlen::builtin_launcher_config(), launcher->services.environment,
                                   std::string(vorlen::context::kAppIdentifier), std::string(vorlen::kBuildPlatformKey),
                                   vorlen::engine_client_settings(extra_certificate_authority())};
        inputs.client_settings.stop = launcher->closing;
        inputs.updater_settings = app->plugin_settings(vorlen::kUpdaterPluginName);
        inputs.update_host = launcher_update_host(launcher->closing);
        VORLEN_TRY_ASSIGN(managed, vorlen::setup_launcher(inputs));
        launcher->services.app = std::move(app);
        launcher->services.managed = std::make_shared<const vorlen::ManagedState>(std::move(managed));
        return {};
    };
    options.dispatcher = [&launcher](const std::string& name, const nlohmann::ordered_json& args, vorlen::Reply reply) {
        return vorlen::dispatch_command(vorlen::CommandCall{name, args, std::move(reply)}, launcher->services);
    };
    const int status = vorlen::shell::run(std::move(options));
    launcher.reset();
    return status;
}
