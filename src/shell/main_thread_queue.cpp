#include "shell/main_thread_queue.h"

namespace vorlen::shell {

// A source of our own, made once on the window thread: posting from a worker
// then creates, attaches or drops no GSource there.
struct MainThreadQueue::Source {
    GSource base;
    MainThreadQueue* queue;
};

std::shared_ptr<MainThreadQueue> MainThreadQueue::create(GMainContext* context) {
    return std::shared_ptr<MainThreadQueue>(new MainThreadQueue(context ? context : g_main_context_default()));
}

MainThreadQueue::MainThreadQueue(GMainContext* context) : context_(context) {
    // GLib keeps the pointer but never writes through it.
    static const GSourceFuncs funcs = {
        &MainThreadQueue::prepare, &MainThreadQueue::check, &MainThreadQueue::dispatch, nullptr, nullptr, nullptr};
    source_ = g_source_new(const_cast<GSourceFuncs*>(&funcs), sizeof(Source));
    reinterpret_cast<Source*>(source_)->queue = this;
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_attach(source_, context_);
}

MainThreadQueue::~MainThreadQueue() { release_source(); }

void MainThreadQueue::release_source() {
    if (!source_) return;
    g_source_destroy(source_);
    g_source_unref(source_);
    source_ = nullptr;
}

void MainThreadQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        pending_.push_back(std::move(work));
    }
    has_work_.store(true, std::memory_order_release);
    g_main_context_wakeup(context_);
}

void MainThreadQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(pending_);
    }
    release_source();
    // `dropped` is destroyed outside the lock: a dropped item may own a Reply
    // whose destructor posts again.
}

gboolean MainThreadQueue::prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<Source*>(source)->queue->has_work_.load(std::memory_order_acquire);
}

gboolean MainThreadQueue::check(GSource* source) {
    return reinterpret_cast<Source*>(source)->queue->has_work_.load(std::memory_order_acquire);
}

gboolean MainThreadQueue::dispatch(GSource* source, GSourceFunc, gpointer) {
    // Keeps the queue alive while its work runs; the work may drop the
    // last other owner.
    auto keep = reinterpret_cast<Source*>(source)->queue->weak_from_this().lock();
    if (!keep) return G_SOURCE_REMOVE;
    keep->run_pending();
    return G_SOURCE_CONTINUE;
}

void MainThreadQueue::run_pending() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty() || closed_) {
                // Cleared under the lock, so work posted from now on sets it
                // again and is not missed.
                has_work_.store(false, std::memory_order_release);
                return;
            }
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        work();
    }
}

}  // namespace vorlen::shell
