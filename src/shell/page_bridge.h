#pragma once

// The native end of `window.vorlenShell`: takes the page's requests off the
// script message channels, passes each through the request gate, runs it
// (the launcher's dispatcher, the window commands, event subscriptions) and
// sends back replies and events. Lives on the window thread; emit() and the
// replies of commands may come from any thread.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "common/command_reply.h"
#include "common/event_sink.h"
#include "context/app_context.h"
#include "context/request_gate.h"
#include "shell/gobject_ref.h"
#include "shell/main_thread_queue.h"

namespace vorlen::shell {

class LauncherWindow;

// One held answer channel of a script message.
class MessageReplyRef {
public:
    MessageReplyRef() = default;
    explicit MessageReplyRef(WebKitScriptMessageReply* reply)
        : reply_(reply ? webkit_script_message_reply_ref(reply) : nullptr) {}
    MessageReplyRef(const MessageReplyRef& other) : MessageReplyRef(other.reply_) {}
    MessageReplyRef& operator=(MessageReplyRef other) noexcept {
        std::swap(reply_, other.reply_);
        return *this;
    }
    ~MessageReplyRef() {
        if (reply_) webkit_script_message_reply_unref(reply_);
    }
    WebKitScriptMessageReply* get() const { return reply_; }
    explicit operator bool() const { return reply_ != nullptr; }

private:
    WebKitScriptMessageReply* reply_ = nullptr;
};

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

    static gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer self);
    static gboolean on_event_wait(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    void handle_invoke(JSCValue* message, WebKitScriptMessageReply* reply);
    bool key_of(JSCValue* message, std::string* key) const;
    Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* context);
    void run_event_command(context::ShellCommand command, const nlohmann::ordered_json& args, const Reply& reply);
    void run_window_command(context::ShellCommand command, const Reply& reply);
    void flush_events();
    void answer_page(const MessageReplyRef& reply, JSCContext* context, bool ok, const std::string& text);
    // The pending events as one JSON array text; empties the queue.
    std::string take_event_batch();
    // A new document starts without listeners; nothing of the old page's
    // subscriptions or queued events carries over.
    void reset_page_state();

    std::string invoke_key_;
    CommandDispatcher dispatcher_;
    std::shared_ptr<MainThreadQueue> queue_;
    LauncherWindow& window_;
    const context::AppContext& app_;
    gulong load_handler_ = 0;

    std::map<std::string, std::set<long long>> listeners_;
    std::vector<PendingEvent> pending_events_;
    MessageReplyRef event_wait_;
    GObjectRef<JSCContext> event_wait_context_;
};

}  // namespace vorlen::shell
