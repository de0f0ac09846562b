// The launcher's entry point: the window, the setup step and the commands.

#include <memory>
#include <mutex>
#include <utility>

#include <gtk/gtk.h>

#include "context/app_context.h"
#include "engine/engine_context.h"
#include "engine/operation.h"
#include "engine/platform_key.h"
#include "launcher/builtin_config.h"
#include "launcher/commands.h"
#include "launcher/launcher_install.h"
#include "launcher/setup.h"
#include "shell/run.h"

namespace {

// Enough threads for an install, a release check, the status polls and the
// news at once; more calls wait their turn.
constexpr std::size_t kCommandBodyThreads = 8;

std::optional<std::filesystem::path> extra_certificate_authority() {
#ifdef VORLEN_LAUNCHER_EXTRA_CA
    // Only builds made for the demo and the window tests name one.
    return std::filesystem::path(VORLEN_LAUNCHER_EXTRA_CA);
#else
    return std::nullopt;
#endif
}

// The page's events as the command bodies see them. Bodies may outlive the
// window (an install still running when it closes); once the window is gone
// their events go nowhere instead of to a bridge that no longer exists.
class WindowEvents final : public vorlen::EventSink {
public:
    void connect(vorlen::EventSink* target) {
        std::lock_guard lock(mutex_);
        target_ = target;
    }
    vorlen::Expected<void> emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex_);
        if (!target_) return vorlen::Error("The launcher window has closed.");
        return target_->emit(event, std::move(payload));
    }

private:
    std::mutex mutex_;
    vorlen::EventSink* target_ = nullptr;
};

// The application handle the command bodies hold: exit requests go to the
// shell, events through WindowEvents.
class CommandApp final : public vorlen::AppHandle {
public:
    void connect(vorlen::AppHandle* app) {
        std::lock_guard lock(mutex_);
        app_ = app;
        events_.connect(app ? &app->events() : nullptr);
    }
    void request_exit(int status) override {
        std::lock_guard lock(mutex_);
        if (app_) app_->request_exit(status);
    }
    vorlen::EventSink& events() override { return events_; }

private:
    std::mutex mutex_;
    vorlen::AppHandle* app_ = nullptr;
    WindowEvents events_;
};

// Everything the commands share. The setup step fills it on the window
// thread before the page loads, and the dispatcher reads it on the same
// thread, so it needs no lock.
struct Launcher {
    vorlen::SystemLinkOpener opener;
    CommandApp app;
    vorlen::CommandServices services;
    // Last, so its threads are joined before anything their work uses goes.
    vorlen::BlockingPool pool{kCommandBodyThreads};

    // Called when the window goes: a job still running stops at its next
    // pause check instead of holding the process open, and nothing reaches
    // the shell any more.
    void window_closed() {
        app.connect(nullptr);
        if (services.managed) {
            if (auto context = vorlen::snapshot_context(services.managed->app)) context->paused->store(true);
        }
    }
    ~Launcher() { window_closed(); }
};

void on_window_destroyed(GtkWidget*, gpointer launcher) { static_cast<Launcher*>(launcher)->window_closed(); }

}  // namespace

int main(int argc, char** argv) {
    // A self-update started in its apply mode does its work before anything
    // of the window exists.
    if (argc == 3 && std::string_view(argv[1]) == vorlen::kApplyUpdateFlag)
        return vorlen::apply_launcher_update("/proc/self/exe", argv[2]);

    auto launcher = std::make_unique<Launcher>();
    launcher->services.pool = &launcher->pool;
    launcher->services.opener = &launcher->opener;
    launcher->services.environment = vorlen::platform::process_environment();

    vorlen::shell::RunOptions options;
    options.setup = [&launcher](vorlen::AppHandle& app) -> vorlen::Expected<void> {
        vorlen::SetupInputs inputs{vorlen::builtin_launcher_config(), launcher->services.environment,
                                   std::string(vorlen::context::kAppIdentifier),
                                   std::string(vorlen::kBuildPlatformKey),
                                   vorlen::engine_client_settings(extra_certificate_authority())};
        VORLEN_TRY_ASSIGN(managed, vorlen::setup_launcher(inputs));
        launcher->app.connect(&app);
        launcher->services.app = &launcher->app;
        // The setup step runs once the window "main", our only window, exists.
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
            if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL)
                g_signal_connect(item->data, "destroy", G_CALLBACK(on_window_destroyed), launcher.get());
        }
        g_list_free(windows);
        launcher->services.managed = std::make_shared<const vorlen::ManagedState>(std::move(managed));
        return {};
    };
    options.dispatcher = [&launcher](const std::string& name, const nlohmann::ordered_json& args,
                                     vorlen::Reply reply) {
        return vorlen::dispatch_command(vorlen::CommandCall{name, args, std::move(reply)}, launcher->services);
    };
    const int status = vorlen::shell::run(std::move(options));
    launcher.reset();
    return status;
}
