/*
 * When VORLEN_TEST_AUTOMATION_SOCKET names a path, serves newline-separated JSON requests on a
 * Unix socket there, one connection at a time, from its own thread. Each request is posted to the
 * window thread's queue, where perform runs the op "eval", "screenshot" or "window". The serving
 * thread blocks until the Answer is filled, either directly or from a WebKit async callback. A
 * Completion travels with each request, so that every path fills the answer, including work the
 * queue drops. Each reply is one line of JSON holding ok plus value or error.
 */
#include "shell/test_automation.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <gdk/gdkx.h>
#include <nlohmann/json.hpp>

#include "platform/unique_fd.h"
#include "shell/gobject_ref.h"
#include "shell/launcher_window.h"

namespace vorlen::shell {

namespace {

using platform::UniqueFd;

// The answer to one request, filled on the window thread. A request whose
// work is dropped (the window has gone) still gets an answer.
struct Answer {
    std::mutex mutex;
    std::condition_variable filled_cv;
    std::optional<std::string> text;

    void fill(const nlohmann::json& value) {
        std::lock_guard lock(mutex);
        // Only the first fill counts: a Completion's destructor fills again after every real
        // answer, and this check keeps the real one. The replace handler turns invalid UTF-8 from
        // a page value or an error text into U+FFFD instead of throwing.
        if (!text) text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        filled_cv.notify_all();
    }
};

// Whoever destroys it last fills "The window has gone.", which is ignored if an answer came first.
// Because copying is deleted, exactly one owner can hold it.
struct Completion {
    explicit Completion(std::shared_ptr<Answer> a) : answer(std::move(a)) {}
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() { answer->fill({{"ok", false}, {"error", "The window has gone."}}); }
    std::shared_ptr<Answer> answer;
};

nlohmann::json failure(const std::string& text) { return {{"ok", false}, {"error", text}}; }

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the ownership released in perform; the destructor runs after the fill below, so
    // its own fill is ignored.
    std::unique_ptr<Completion> done(static_cast<Completion*>(data));
    GErrorPtr error;
    auto value = GObjectRef<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!value) {
        done->answer->fill(failure(error ? error.message() : "evaluation failed"));
        return;
    }
    nlohmann::json out = nullptr;
    // undefined has no JSON form, so it is reported as a null value.
    if (!jsc_value_is_undefined(value.get())) {
        const GCharPtr json(jsc_value_to_json(value.get(), 0));
        if (json.get()) out = nlohmann::json::parse(json.get(), nullptr, false);
    }
    done->answer->fill({{"ok", true}, {"value", out}});
}

// The snapshot callback takes one data pointer, so the Completion and the target path travel
// together.
struct SnapshotJob {
    std::unique_ptr<Completion> done;
    std::string path;
};

void on_snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
    GErrorPtr error;
    const GLibPtr<cairo_surface_t, cairo_surface_destroy> surface(
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!surface) {
        job->done->answer->fill(failure(error ? error.message() : "snapshot failed"));
        return;
    }
    // On success, the reply's value is the path exactly as the request gave it.
    const cairo_status_t status = cairo_surface_write_to_png(surface.get(), job->path.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        job->done->answer->fill(failure(cairo_status_to_string(status)));
    else
        job->done->answer->fill({{"ok", true}, {"value", job->path}});
}

// gdk_window is null until the window is realized; state, frame and xid then stay zero. The xid is
// filled only on X11. Position comes from the frame extents, while size is GTK's content size.
nlohmann::json window_state(LauncherWindow& window) {
    GtkWindow* gtk_window = window.window();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk_window));
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(gtk_window, &x, &y);
    gtk_window_get_size(gtk_window, &width, &height);
    GdkWindowState state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
    unsigned long xid = 0;
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) xid = GDK_WINDOW_XID(gdk_window);
    GdkRectangle frame{};
    if (gdk_window) gdk_window_get_frame_extents(gdk_window, &frame);
    return {{"ok", true},
            {"value",
             {{"title", gtk_window_get_title(gtk_window) ? gtk_window_get_title(gtk_window) : ""},
              {"decorated", gtk_window_get_decorated(gtk_window) == TRUE},
              {"visible", gtk_widget_get_visible(GTK_WIDGET(gtk_window)) == TRUE},
              {"active", gtk_window_is_active(gtk_window) == TRUE},
              {"maximized", (state & GDK_WINDOW_STATE_MAXIMIZED) != 0},
              {"iconified", (state & GDK_WINDOW_STATE_ICONIFIED) != 0},
              {"x", frame.x},
              {"y", frame.y},
              {"width", width},
              {"height", height},
              {"xid", xid}}}};
}

// Runs on the window thread. Each branch either fills the answer now or hands the Completion to an
// async callback through release; returning while still holding done answers that the window has
// gone.
void perform(LauncherWindow& window, const nlohmann::json& request, std::unique_ptr<Completion> done) {
    if (!window.alive()) return;  // `done` answers that the window has gone
    const std::string op = request.value("op", "");
    if (op == "eval") {
        const std::string script = request.value("script", "");
        // The script is a function body, so a value reaches the reply only through an explicit
        // return. A length of -1 means the text is NUL-terminated.
        webkit_web_view_call_async_javascript_function(window.view(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                                       nullptr, &on_eval_done, done.release());
    } else if (op == "screenshot") {
        // Freed by on_snapshot_done.
        auto* job = new SnapshotJob{std::move(done), request.value("path", "")};
        webkit_web_view_get_snapshot(window.view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                     nullptr, &on_snapshot_done, job);
    } else if (op == "window") {
        done->answer->fill(window_state(window));
    } else {
        done->answer->fill(failure("unknown op " + op));
    }
}

// The serving thread starts in the constructor body, after every member it uses has been set.
class SocketAutomation final : public TestAutomation {
public:
    SocketAutomation(int listen_fd, int wake_fd, LauncherWindow& window, std::shared_ptr<MainThreadQueue> queue)
        : listen_fd_(listen_fd), wake_fd_(wake_fd), window_(window), queue_(std::move(queue)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~SocketAutomation() override {
        // stopping_ is set before the wake-up. The eventfd is never read, so it stays readable,
        // and every later wait_readable returns false at once.
        stopping_ = true;
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_fd_.get(), &one, sizeof one);
        thread_.join();
    }

private:
    // Returns true only when fd has input or a hang-up. Readiness of the wake fd or a poll error
    // ends the wait; EINTR retries it.
    bool wait_readable(int fd) {
        while (!stopping_) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
            int rc = ::poll(fds, 2, -1);
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0 || fds[1].revents) return false;
            if (fds[0].revents) return true;
        }
        return false;
    }

    void serve() {
        while (wait_readable(listen_fd_.get())) {
            UniqueFd client(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() < 0) continue;
            // Connections are served one at a time; the next accept waits until this client
            // disconnects or the launcher stops.
            converse(client.get());
        }
    }

    void converse(int fd) {
        std::string buffer;
        char chunk[65536];
        while (wait_readable(fd)) {
            ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0) return;
            // A request may span several reads; the buffer keeps any tail that has no newline yet.
            buffer.append(chunk, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                // Lines are answered strictly in order, each before the next is read.
                std::string reply = answer(line) + "\n";
                std::size_t sent = 0;
                while (sent < reply.size()) {
                    // MSG_NOSIGNAL makes a closed peer return an error here instead of raising
                    // SIGPIPE in the process.
                    ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) return;
                    sent += static_cast<std::size_t>(n);
                }
            }
        }
    }

    std::string answer(const std::string& line) {
        nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
        if (!request.is_object()) return failure("the request is not a JSON object").dump();
        auto result = std::make_shared<Answer>();
        // The closure carries the non-copyable Completion behind a shared pointer. After the reset
        // below, the closure is its only holder, so a closure dropped unrun fills "The window has
        // gone."
        auto done = std::make_shared<std::unique_ptr<Completion>>(std::make_unique<Completion>(result));
        queue_->post([this, request, done] { perform(window_, request, std::move(*done)); });
        done.reset();
        std::unique_lock lock(result->mutex);
        while (!result->text && !stopping_) result->filled_cv.wait_for(lock, std::chrono::milliseconds(100));
        return result->text ? *result->text : failure("The launcher is stopping.").dump();
    }

    UniqueFd listen_fd_;
    UniqueFd wake_fd_;
    LauncherWindow& window_;
    std::shared_ptr<MainThreadQueue> queue_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

Expected<std::unique_ptr<TestAutomation>> start_test_automation(LauncherWindow& window,
                                                                std::shared_ptr<MainThreadQueue> queue) {
    const char* path = std::getenv("VORLEN_TEST_AUTOMATION_SOCKET");
    // An unset or empty variable means no automation: a null pointer and no error.
    if (!path || !*path) return std::unique_ptr<TestAutomation>();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL.
    if (std::strlen(path) >= sizeof address.sun_path) return Error("The automation socket path is too long.");
    std::strcpy(address.sun_path, path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error::from_errno().with_context("Could not create the automation socket.");
    UniqueFd listener(fd);
    ::unlink(path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
        return Error::from_errno().with_context("Could not listen on the automation socket.");
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) return Error::from_errno().with_context("Could not create the automation wake-up.");
    // The listener is released only after every failure return, so each early return closes it.
    auto automation = std::make_unique<SocketAutomation>(listener.release(), wake, window, std::move(queue));
    return std::unique_ptr<TestAutomation>(std::move(automation));
}

}  // namespace vorlen::shell
