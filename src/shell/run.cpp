#include "shell/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "context/invoke_key.h"
#include "platform/single_instance.h"
#include "shell/data_folder.h"
#include "shell/folder_picker_dialog.h"
#include "shell/inspector_environment.h"
#include "shell/launcher_window.h"
#include "shell/main_thread_queue.h"
#include "shell/page_bridge.h"
#include "shell/page_interface_script.h"
#ifdef VORLEN_TEST_AUTOMATION
#include "shell/test_automation.h"
#endif

namespace vorlen::shell {

namespace {

constexpr int kFailedToStart = 101;
constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;

int fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return kFailedToStart;
}

struct ContextJob {
    std::function<Expected<context::AppContext>(context::EmbeddedAssetTable)> create;
    context::EmbeddedAssetTable assets;
    std::optional<Expected<context::AppContext>> result;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->result.emplace(job->create ? job->create(job->assets) : context::create_app_context(job->assets));
    } catch (const std::exception& error) {
        job->result.emplace(Error(error.what()));
    } catch (...) {
        job->result.emplace(Error("unknown failure"));
    }
    return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
Expected<context::AppContext> create_context_on_own_thread(ContextJob& job) {
    pthread_attr_t attributes;
    if (int rc = pthread_attr_init(&attributes); rc != 0)
        return Error::from_os(rc).with_context("unable to create thread with 8MiB stack");
    int rc = pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attributes, &build_context, &job);
    pthread_attr_destroy(&attributes);
    if (rc != 0) return Error::from_os(rc).with_context("unable to create thread with 8MiB stack");
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    if (!job.result->ok())
        return job.result->error().with_context("the generated application context failed during creation");
    return std::move(*job.result).value();
}

// The handle the launcher keeps. Everything it asks for goes through the
// queue, whose work runs only while the window and the bridge exist; after
// that, requests and events are dropped, so a worker that outlives the
// window cannot reach either.
class RunningApp final : public AppHandle, public EventSink {
public:
    RunningApp(std::shared_ptr<MainThreadQueue> queue, LauncherWindow& window, PageBridge& bridge,
               nlohmann::ordered_json plugin_settings)
        : queue_(queue),
          window_(window),
          bridge_(bridge),
          plugin_settings_(std::move(plugin_settings)),
          picker_(queue, window) {}

    void request_exit(int status) override {
        if (auto queue = queue_.lock()) {
            queue->post([this, status] {
                exit_status_ = status;
                if (window_.alive())
                    gtk_widget_destroy(GTK_WIDGET(window_.window()));
                else if (gtk_main_level() > 0)
                    gtk_main_quit();
            });
        }
    }

    EventSink& events() override { return *this; }

    FolderPicker* folder_picker() override { return &picker_; }

    // On the window thread once the event loop has ended.
    void close_pickers() { picker_.close(); }

    Expected<void> emit(std::string_view event, std::string payload) override {
        if (!nlohmann::json::accept(payload))
            return Error("The payload of event " + std::string(event) + " is not JSON.");
        if (auto queue = queue_.lock()) {
            queue->post([this, name = std::string(event), payload = std::move(payload)]() mutable {
                bridge_.deliver(name, std::move(payload));
            });
        }
        return success();
    }

    nlohmann::ordered_json plugin_settings(std::string_view name) const override {
        auto entry = plugin_settings_.find(std::string(name));
        return entry == plugin_settings_.end() ? nlohmann::ordered_json(nullptr) : *entry;
    }

    int exit_status() const { return exit_status_; }

private:
    std::weak_ptr<MainThreadQueue> queue_;
    LauncherWindow& window_;
    PageBridge& bridge_;
    // A copy: the handle may outlive the context it came from.
    const nlohmann::ordered_json plugin_settings_;
    FolderPickerDialog picker_;
    int exit_status_ = 0;
};

}  // namespace

int run(RunOptions options) {
    auto invoke_key = make_invoke_key();
    if (!invoke_key) return fail(invoke_key.error().with_context("The launcher could not initialize").text());

    ContextJob job{std::move(options.create_context), context::builtin_asset_table(), std::nullopt};
    auto app_context = create_context_on_own_thread(job);
    if (!app_context) return fail(app_context.error().text());
    const context::WindowConfig* main_window = app_context->window(context::kMainWindowLabel);
    if (!main_window)
        return fail(Error("the application context has no window \"main\"")
                        .with_context("The launcher could not initialize")
                        .text());

#ifdef VORLEN_DEVELOPER_TOOLS
    const bool developer_tools = true;
#else
    const bool developer_tools = main_window->devtools.value_or(false);
#endif
    // Before the single-instance listener, the first thread that outlives
    // this point, starts.
    if (!developer_tools) remove_inspector_variables();

    // A later start hands over to the launcher that runs and ends; the
    // running one brings its window to the front on the window thread.
    auto queue = MainThreadQueue::create();
    LauncherWindow* window_to_raise = nullptr;
    platform::SingleInstanceOptions instance_options;
    instance_options.name = app_context->identifier;
    auto instance = platform::SingleInstance::claim(std::move(instance_options), [queue, &window_to_raise] {
        queue->post([&window_to_raise] {
            if (window_to_raise) window_to_raise->bring_to_front();
        });
    });
    if (instance && instance->handed_over()) {
        // A launcher holds the instance but did not answer in time (frozen, or
        // its hand-over has stopped): this start still ends, as a second window
        // would run two launchers on one game folder. The line is for whoever
        // started it from a terminal.
        if (instance->unanswered())
            std::fprintf(stderr, "%s\n",
                         instance->unanswered()->with_context("Another launcher is already running").text().c_str());
        return 0;
    }
    // On every way out, nothing queued for the window runs any more.
    struct CloseQueue {
        std::shared_ptr<MainThreadQueue> queue;
        ~CloseQueue() { queue->close(); }
    } close_queue{queue};
    if (!instance) {
        // No launcher is known to run (the socket's folder or lock could not
        // be set up, or it belongs to someone else): start without the
        // hand-over; a second start would then open a second window.
        std::fprintf(stderr, "%s\n",
                     instance.error().with_context("Starting without single-instance hand-over").text().c_str());
    }

    g_set_prgname(app_context->identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return fail(Error("cannot open the display").with_context("The launcher could not initialize").text());

    auto data_folder = launcher_data_folder();
    if (!data_folder) return fail(data_folder.error().with_context("The launcher could not initialize").text());

    WindowOptions window_options;
    window_options.settings = *main_window;
    window_options.icons = app_context->window_icons;
    window_options.data_folder = *data_folder;
    window_options.page_script = page_interface_script(*invoke_key);
    window_options.extra_certificates = options.extra_certificates;
    window_options.developer_tools = developer_tools;
    auto window = LauncherWindow::create(window_options, *app_context);
    if (!window) return fail(window.error().with_context("The launcher could not initialize").text());
    window_to_raise = window->get();

    PageBridge bridge(*invoke_key, std::move(options.dispatcher), queue, **window, *app_context);
    bridge.attach();
    auto app = std::make_shared<RunningApp>(queue, **window, bridge, app_context->plugin_settings);
    // Declared after the bridge, so on every way out, early or not, the
    // pickers close and the queue stops before the bridge and the window go:
    // no answer or event queued by a worker can reach them afterwards.
    struct StopWindowWork {
        RunningApp& app;
        MainThreadQueue& queue;
        ~StopWindowWork() {
            app.close_pickers();
            queue.close();
        }
    } stop_window_work{*app, *queue};
    (*window)->on_destroyed([] {
        if (gtk_main_level() > 0) gtk_main_quit();
    });

    if (options.setup) {
        Expected<void> ready = Error("The setup step failed unexpectedly.");
        try {
            ready = options.setup(app);
        } catch (const std::exception& error) {
            ready = Error(error.what());
        }
        if (!ready) {
            return fail("Failed to setup app: " + ready.error().text());
        }
    }

#ifdef VORLEN_TEST_AUTOMATION
    auto automation = start_test_automation(**window, queue);
    if (!automation) {
        return fail(automation.error().with_context("The launcher could not initialize").text());
    }
#endif

    (*window)->load_page();
    (*window)->show();
    gtk_main();
    return app->exit_status();
}

}  // namespace vorlen::shell
