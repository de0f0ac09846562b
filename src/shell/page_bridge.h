#pragma once

// The native end of `window.vorlenShell`: takes the page's requests off the
// script message channel, passes each through the request gate, runs it
// (the launcher's dispatcher, the window commands, event subscriptions) and
// sends back answers and events. Lives on the window thread; emit() and the
// replies of commands may come from any thread.
//
// It holds no answer channel of WebKit's and no script value between
// messages: WebKit lets go of the script context of its messages after a
// few idle seconds, and answers held across that release brought the whole
// process down. A request is copied into plain strings inside its signal;
// answers and events go back later as calls into the page (page_inbox.h).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "common/command_reply.h"
#include "common/event_sink.h"
#include "context/app_context.h"
#include "context/request_gate.h"
#include "shell/main_thread_queue.h"
#include "shell/page_message.h"

namespace vorlen::shell {

class LauncherWindow;

class PageBridge {
public:
    // `app` (its allow-lists) must outlive the bridge.
    PageBridge(std::string invoke_key, CommandDispatcher dispatcher, std::shared_ptr<MainThreadQueue> queue,
               LauncherWindow& window, const context::AppContext& app);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Registers the message channels on the window's content manager.
    void attach();

    // Hands `payload` (checked JSON text) to the page's listeners of `event`.
    // Window thread only.
    void deliver(const std::string& event, std::string payload);

private:
    struct PendingEvent {
        std::string event;
        std::string payload;  // JSON text, checked when emitted
        std::vector<long long> handlers;
    };
    // A request of the page whose command has not answered yet.
    struct WaitingCall {
        std::string page;
        std::uint64_t id = 0;
    };

    static void on_invoke(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);

    void handle_invoke(const std::optional<PageMessage>& message);
    // The call waits in `waiting_calls_`; the Reply carries only its number,
    // so whichever thread answers or drops it touches nothing of WebKit's.
    Reply make_reply(const PageMessage& message);
    void run_event_command(context::ShellCommand command, const std::string& page, const nlohmann::ordered_json& args,
                           const Reply& reply);
    void run_window_command(context::ShellCommand command, const Reply& reply);
    void answer_page(std::uint64_t number, bool ok, const std::string& text);
    // Sends the pending events to the page in one batch.
    void flush_events();
    // The pending events as one JSON array text; empties the queue.
    std::string take_event_batch();
    // The origin of the document the view shows, when it is ours; answers
    // and events go to no other.
    std::optional<std::string> page_origin() const;

    std::string invoke_key_;
    CommandDispatcher dispatcher_;
    std::shared_ptr<MainThreadQueue> queue_;
    LauncherWindow& window_;
    const context::AppContext& app_;

    // The listeners belong to one document, the last one that listened or
    // stopped listening: a new document starts without any, and nothing of
    // an earlier one's subscriptions or queued events carries over.
    std::string listeners_page_;
    std::map<std::string, std::set<long long>> listeners_;
    std::vector<PendingEvent> pending_events_;
    bool flush_posted_ = false;
    // Calls not answered yet, by the number their Reply carries.
    std::map<std::uint64_t, WaitingCall> waiting_calls_;
    std::uint64_t next_reply_number_ = 0;
};

}  // namespace vorlen::shell
