/*
 * Turns each script message from the page into a gated command and sends the result back into the
 * page. on_invoke reads the message, and handle_invoke asks the request gate whether to drop it,
 * refuse it, call the launcher's dispatcher, or run a window or event command; a request that is
 * not dropped gets a Reply from make_reply. A Reply's answer is posted to the shared
 * MainThreadQueue, then looked up by number in waiting_calls_ by answer_page, which flushes
 * pending events first. deliver collects events for the current document's listeners and posts one
 * flush per batch; answers and events reach the page only while page_origin finds an origin of
 * ours.
 */
#include "shell/page_bridge.h"

#include <exception>

#include "context/asset_server.h"
#include "context/dev_server.h"
#include "context/invoke_key.h"
#include "shell/launcher_window.h"
#include "shell/page_inbox.h"
#include "shell/page_interface_script.h"

namespace vorlen::shell {

PageBridge::PageBridge(std::string invoke_key, CommandDispatcher dispatcher, std::shared_ptr<MainThreadQueue> queue,
                       LauncherWindow& window, const context::AppContext& app)
    : invoke_key_(std::move(invoke_key)),
      dispatcher_(std::move(dispatcher)),
      queue_(std::move(queue)),
      window_(window),
      app_(app) {}

PageBridge::~PageBridge() {
    // on_invoke was connected with `this` as its data, so this stops a later message from calling
    // into a freed bridge.
    if (window_.content_manager()) g_signal_handlers_disconnect_by_data(window_.content_manager(), this);
}

void PageBridge::attach() {
    WebKitUserContentManager* manager = window_.content_manager();
    // Registering the channel lets the page post on it; the detail after "::" limits this
    // connection to messages of that channel.
    webkit_user_content_manager_register_script_message_handler(manager, kInvokeChannel);
    const std::string signal = std::string("script-message-received::") + kInvokeChannel;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(&PageBridge::on_invoke), this);
}

void PageBridge::on_invoke(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
    // An unreadable message arrives as nullopt, which handle_invoke drops without an answer.
    static_cast<PageBridge*>(self)->handle_invoke(read_page_message(message));
}

Reply PageBridge::make_reply(const PageMessage& message) {
    // Pre-increment starts the numbers at 1: the first call gets 1, the second 2.
    const std::uint64_t number = ++next_reply_number_;
    waiting_calls_.emplace(number, WaitingCall{message.page, message.id});
    std::weak_ptr<MainThreadQueue> queue = queue_;
    // The queue is held weakly, so a late answer from a worker after the queue is gone is dropped
    // rather than keeping the queue alive.
    return Reply([this, queue, number](bool ok, std::string text) {
        // Answers go through the queue even on the window thread, so they
        // keep their order with the events emitted before them. The queue is
        // closed before this bridge goes away.
        if (auto alive = queue.lock()) {
            alive->post([this, number, ok, text = std::move(text)] { answer_page(number, ok, text); });
        }
    });
}

std::optional<std::string> PageBridge::page_origin() const {
    // The URI is null when no document is loaded, and then nothing may be sent.
    const char* address = window_.alive() ? webkit_web_view_get_uri(window_.view()) : nullptr;
    if (!address) return std::nullopt;
    if (context::lies_on_origin(address, context::kAppOrigin)) return std::string(context::kAppOrigin);
    // The dev server's origin is tried only when the app has one configured.
    if (app_.dev_server) {
        std::string dev_origin = context::origin_of(*app_.dev_server);
        if (context::lies_on_origin(address, dev_origin)) return dev_origin;
    }
    return std::nullopt;
}

void PageBridge::answer_page(std::uint64_t number, bool ok, const std::string& text) {
    auto found = waiting_calls_.find(number);
    // A number is erased when first answered, so any later answer for the same call is ignored.
    if (found == waiting_calls_.end()) return;
    const WaitingCall call = std::move(found->second);
    waiting_calls_.erase(found);
    // Events still waiting for the page go first: a command's last progress
    // event never arrives after the command's own answer.
    flush_events();
    // If the view now shows a foreign address, the answer is discarded, and the call is already
    // removed.
    if (auto origin = page_origin()) send_answer(window_.view(), *origin, call.page, call.id, ok, text);
}

void PageBridge::handle_invoke(const std::optional<PageMessage>& message) {
    const bool key_matches = message && invoke_key_matches(invoke_key_, message->key);
    // The address of the document the view shows now: messages come from its
    // top frame, the only one our script is injected into.
    const char* page = window_.alive() ? webkit_web_view_get_uri(window_.view()) : nullptr;
    context::GateRequest request;
    request.key_matched = key_matches;
    // With no document, the gate sees an empty address.
    request.page_url = page ? page : "";
    request.window_label = window_.label();
    request.command = message ? std::string_view(message->command) : std::string_view();
    const context::GateDecision decision =
        context::decide_request(app_.allowed_commands, app_.denied_commands, request);
    // A request without our key gets no answer at all.
    if (decision.action == context::GateDecision::Action::drop || !message) return;

    const std::string& name = message->command;
    // The Reply is made before the checks below, so a refusal or bad arguments still answer the
    // page's call id.
    Reply answer = make_reply(*message);
    if (decision.action == context::GateDecision::Action::refuse) {
        answer.reject(decision.refusal);
        return;
    }
    // With exceptions off, invalid text yields a discarded value instead of throwing.
    nlohmann::ordered_json args = nlohmann::ordered_json::parse(message->args, nullptr, false);
    if (args.is_discarded()) {
        answer.reject("The arguments of " + name + " are not valid JSON.");
        return;
    }
    switch (decision.action) {
        case context::GateDecision::Action::dispatch_to_launcher: {
            bool known = false;
            try {
                // A null dispatcher, or one returning false, means the command is unknown;
                // exceptions become rejections so none escapes into the GLib signal.
                known = dispatcher_ && dispatcher_(name, args, answer);
            } catch (const std::exception& error) {
                answer.reject(error.what());
                return;
            } catch (...) {
                answer.reject("The command failed unexpectedly.");
                return;
            }
            if (!known) answer.reject(context::command_not_found(name));
            return;
        }
        case context::GateDecision::Action::run_shell_command:
            // A shell decision without a command falls through to the not-found rejection below.
            if (!decision.shell_command) break;
            if (*decision.shell_command == context::ShellCommand::event_listen ||
                *decision.shell_command == context::ShellCommand::event_unlisten) {
                run_event_command(*decision.shell_command, message->page, args, answer);
            } else {
                run_window_command(*decision.shell_command, answer);
            }
            return;
        default: break;
    }
    answer.reject(context::command_not_found(name));
}

void PageBridge::run_window_command(context::ShellCommand command, const Reply& reply) {
    using context::ShellCommand;
    switch (command) {
        case ShellCommand::window_minimize: window_.minimize(); break;
        case ShellCommand::window_toggle_maximize:
        case ShellCommand::window_internal_toggle_maximize: window_.toggle_maximize(); break;
        case ShellCommand::window_close: window_.close(); break;
        case ShellCommand::window_start_dragging: window_.start_dragging(); break;
        default: break;
    }
    // The page gets null in each case, posted through the queue like any other answer.
    reply.resolve(nullptr);
}

void PageBridge::run_event_command(context::ShellCommand command, const std::string& page,
                                   const nlohmann::ordered_json& args, const Reply& reply) {
    const bool listen = command == context::ShellCommand::event_listen;
    // Listen names its id "handler", unlisten "eventId"; both must be integers, e.g.
    // {"event":"progress","handler":3}.
    const char* id_field = listen ? "handler" : "eventId";
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains(id_field) ||
        !args[id_field].is_number_integer()) {
        reply.reject(std::string("invalid args for command ") + (listen ? "listen" : "unlisten"));
        return;
    }
    const std::string event = args["event"].get<std::string>();
    const long long id = args[id_field].get<long long>();
    // Example: page A listened, then the view moved to B; B's first listen or unlisten wipes A's
    // subscriptions and queued events, so A's handler ids are never targeted in B.
    if (page != listeners_page_) {
        listeners_.clear();
        pending_events_.clear();
        listeners_page_ = page;
    }
    if (listen) {
        // The set ignores a repeated id, and listen resolves with that id.
        listeners_[event].insert(id);
        reply.resolve(id);
        return;
    }
    if (auto found = listeners_.find(event); found != listeners_.end()) {
        found->second.erase(id);
        // Empty sets are removed so deliver finds no entry for an event without listeners.
        if (found->second.empty()) listeners_.erase(found);
    }
    reply.resolve(nullptr);
}

void PageBridge::deliver(const std::string& event, std::string payload) {
    auto found = listeners_.find(event);
    // Events nobody listens to are discarded, not queued.
    if (found == listeners_.end()) return;
    // The handler ids are copied at emission, so a later unlisten does not remove them from this
    // event.
    pending_events_.push_back({event, std::move(payload), {found->second.begin(), found->second.end()}});
    // Events emitted together travel as one batch: the flush runs after the
    // work already queued, events and answers alike.
    if (flush_posted_) return;
    // Only one flush sits in the queue at a time: three deliver calls before it runs give one
    // batch of three.
    flush_posted_ = true;
    queue_->post([this] {
        flush_posted_ = false;
        flush_events();
    });
}

std::string PageBridge::take_event_batch() {
    std::string batch = "[";
    for (std::size_t i = 0; i < pending_events_.size(); ++i) {
        const auto& item = pending_events_[i];
        if (i > 0) batch += ',';
        batch += "{\"event\":";
        // The name is escaped as a JSON string, and invalid UTF-8 is replaced rather than thrown
        // on; the payload below goes in as is.
        batch += nlohmann::json(item.event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        batch += ",\"payload\":";
        batch += item.payload;
        batch += ",\"handlers\":";
        batch += nlohmann::json(item.handlers).dump();
        batch += '}';
    }
    batch += ']';
    pending_events_.clear();
    return batch;
}

void PageBridge::flush_events() {
    // With nothing pending, no script call is made.
    if (pending_events_.empty()) return;
    std::string batch = take_event_batch();
    // The batch is addressed to the listeners' document; if the origin is not ours, the taken
    // batch is lost.
    if (auto origin = page_origin()) send_events(window_.view(), *origin, listeners_page_, batch);
}

}  // namespace vorlen::shell
