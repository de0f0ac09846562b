#pragma once

// Work handed to the window thread from any thread, run there in the order it
// was posted. Replies and events both pass through one queue, so an event
// emitted before a command answers reaches the page before that answer.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <glib.h>

namespace vorlen::shell {

class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
public:
    // On the window thread. Work runs on `context` (the default main context
    // when null), which must outlive the queue.
    static std::shared_ptr<MainThreadQueue> create(GMainContext* context = nullptr);
    ~MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Safe from any thread, and touches no GLib reference there: it only
    // wakes the context. Work posted after close() is dropped.
    void post(std::function<void()> work);

    // Drops pending work and refuses more; called on the window thread when
    // the window goes away, so nothing runs against a destroyed view.
    void close();

private:
    struct Source;

    explicit MainThreadQueue(GMainContext* context);
    static gboolean prepare(GSource* source, gint* timeout);
    static gboolean check(GSource* source);
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
    void run_pending();
    void release_source();

    GMainContext* context_;
    // Made, attached and destroyed on the window thread.
    GSource* source_ = nullptr;
    std::atomic<bool> has_work_{false};
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool closed_ = false;
};

}  // namespace vorlen::shell
