#pragma once

// The native end of `window.vorlenShell`: takes the page's requests off the
// script message channels, passes each through the request gate, runs it
// (the launcher's dispatcher, the window commands, event subscriptions) and
// sends back replies and events. Lives on the window thread; emit() and the
// replies of commands may come from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "common/command_reply.h"
#include "common/event_sink.h"
#include "context/app_context.h"
#include "context/request_gate.h"
#include "shell/gobject_ref.h"
#include "shell/main_thread_queue.h"
#include "shell/window_thread.h"

namespace vorlen::shell {

class LauncherWindow;

// One held answer channel of a script message. Window thread only, like
// the other references of gobject_ref.h; dropping the last one unanswered
// makes WebKit send its automatic empty answer.
class MessageReplyRef {
public:
    MessageReplyRef() = default;
    explicit MessageReplyRef(WebKitScriptMessageReply* reply) : reply_(reply) {
        if (!reply_) return;
        require_window_thread(kName);
        webkit_script_message_reply_ref(reply_);
    }
    MessageReplyRef(const MessageReplyRef& other) : MessageReplyRef(other.reply_) {}
    MessageReplyRef(MessageReplyRef&& other) noexcept : reply_(std::exchange(other.reply_, nullptr)) {}
    MessageReplyRef& operator=(MessageReplyRef other) noexcept {
        std::swap(reply_, other.reply_);
        return *this;
    }
    ~MessageReplyRef() {
        if (!reply_) return;
        require_window_thread(kName);
        webkit_script_message_reply_unref(reply_);
    }
    WebKitScriptMessageReply* get() const {
        if (reply_) require_window_thread(kName);
        return reply_;
    }
    explicit operator bool() const { return reply_ != nullptr; }

private:
    static constexpr const char* kName = "MessageReplyRef";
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
    // The page's answer channel waits in `waiting_replies_`; the Reply
    // carries only its number, so whichever thread answers or drops it
    // touches nothing of WebKit's.
    Reply make_reply(WebKitScriptMessageReply* reply);
    void run_event_command(context::ShellCommand command, const nlohmann::ordered_json& args, const Reply& reply);
    void run_window_command(context::ShellCommand command, const Reply& reply);
    void flush_events();
    void answer_page(std::uint64_t id, bool ok, const std::string& text);
    // Every message brings the script context WebKit uses now; answers are
    // built there, never in one it has since let go.
    void note_context(JSCValue* message);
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
    GObjectRef<JSCContext> current_context_;
    // Command calls not answered yet, by the number their Reply carries.
    // Whatever is still here when the bridge goes is released with it, on
    // the window thread.
    std::map<std::uint64_t, MessageReplyRef> waiting_replies_;
    std::uint64_t next_reply_id_ = 0;
};

}  // namespace vorlen::shell
