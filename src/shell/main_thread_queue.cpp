#include "shell/main_thread_queue.h"

#include "shell/gobject_ref.h"

namespace vorlen::shell {

std::shared_ptr<MainThreadQueue> MainThreadQueue::create(GMainContext* context) {
    return std::shared_ptr<MainThreadQueue>(new MainThreadQueue(context));
}

MainThreadQueue::~MainThreadQueue() = default;

void MainThreadQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_.push_back(std::move(work));
    if (scheduled_) return;
    scheduled_ = true;
    // The source holds a strong reference until it has run, so the queue
    // outlives every dispatch that was scheduled.
    auto* keep = new std::shared_ptr<MainThreadQueue>(shared_from_this());
    const GLibPtr<GSource, g_source_unref> source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), &MainThreadQueue::run_pending, keep, &MainThreadQueue::release);
    g_source_attach(source.get(), context_);
}

void MainThreadQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(pending_);
    }
    // `dropped` is destroyed outside the lock: a dropped item may own a Reply
    // whose destructor posts again.
}

gboolean MainThreadQueue::run_pending(gpointer data) {
    auto& self = **static_cast<std::shared_ptr<MainThreadQueue>*>(data);
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(self.mutex_);
            if (self.pending_.empty() || self.closed_) {
                self.scheduled_ = false;
                return G_SOURCE_REMOVE;
            }
            work = std::move(self.pending_.front());
            self.pending_.pop_front();
        }
        work();
    }
}

void MainThreadQueue::release(gpointer data) { delete static_cast<std::shared_ptr<MainThreadQueue>*>(data); }

}  // namespace vorlen::shell
