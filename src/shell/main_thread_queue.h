#pragma once

// Work handed to the window thread from any thread, run there in the order it
// was posted. Replies and events both pass through one queue, so an event
// emitted before a command answers reaches the page before that answer.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <glib.h>

namespace vorlen::shell {

class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
public:
    // Work runs on `context` (the default main context when null).
    static std::shared_ptr<MainThreadQueue> create(GMainContext* context = nullptr);
    ~MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Safe from any thread. Work posted after close() is dropped.
    void post(std::function<void()> work);

    // Drops pending work and refuses more; called on the window thread when
    // the window goes away, so nothing runs against a destroyed view.
    void close();

private:
    explicit MainThreadQueue(GMainContext* context) : context_(context) {}
    static gboolean run_pending(gpointer self);
    static void release(gpointer self);

    GMainContext* context_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool scheduled_ = false;
    bool closed_ = false;
};

}  // namespace vorlen::shell
