#include "shell/page_bridge.h"

#include <exception>

#include "context/invoke_key.h"
#include "shell/launcher_window.h"
#include "shell/page_interface_script.h"

namespace vorlen::shell {

namespace {

bool string_property(JSCValue* object, const char* name, std::string* out) {
    auto value = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return false;
    GCharPtr text(jsc_value_to_string(value.get()));
    *out = text.get() ? text.get() : "";
    return true;
}

}  // namespace

PageBridge::PageBridge(std::string invoke_key, CommandDispatcher dispatcher, std::shared_ptr<MainThreadQueue> queue,
                       LauncherWindow& window, const context::AppContext& app)
    : invoke_key_(std::move(invoke_key)),
      dispatcher_(std::move(dispatcher)),
      queue_(std::move(queue)),
      window_(window),
      app_(app) {}

PageBridge::~PageBridge() {
    if (window_.content_manager()) g_signal_handlers_disconnect_by_data(window_.content_manager(), this);
    if (window_.alive() && load_handler_) g_signal_handler_disconnect(window_.view(), load_handler_);
}

void PageBridge::attach() {
    WebKitUserContentManager* manager = window_.content_manager();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kInvokeChannel, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kEventChannel, nullptr);
    std::string invoke_signal = std::string("script-message-with-reply-received::") + kInvokeChannel;
    std::string event_signal = std::string("script-message-with-reply-received::") + kEventChannel;
    g_signal_connect(manager, invoke_signal.c_str(), G_CALLBACK(&PageBridge::on_invoke), this);
    g_signal_connect(manager, event_signal.c_str(), G_CALLBACK(&PageBridge::on_event_wait), this);
    load_handler_ = g_signal_connect(window_.view(), "load-changed", G_CALLBACK(&PageBridge::on_load_changed), this);
}

gboolean PageBridge::on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
    auto* bridge = static_cast<PageBridge*>(self);
    bridge->note_context(message);
    bridge->handle_invoke(message, reply);
    return TRUE;
}

bool PageBridge::key_of(JSCValue* message, std::string* key) const {
    return jsc_value_is_object(message) && string_property(message, "key", key);
}

Reply PageBridge::make_reply(WebKitScriptMessageReply* reply) {
    const std::uint64_t id = ++next_reply_id_;
    waiting_replies_.emplace(id, MessageReplyRef(reply));
    std::weak_ptr<MainThreadQueue> queue = queue_;
    return Reply([this, queue, id](bool ok, std::string text) {
        // Answers go through the queue even on the window thread, so they
        // keep their order with the events emitted before them. The queue is
        // closed before this bridge goes away.
        if (auto alive = queue.lock()) {
            alive->post([this, id, ok, text = std::move(text)] { answer_page(id, ok, text); });
        }
    });
}

void PageBridge::answer_page(std::uint64_t id, bool ok, const std::string& text) {
    auto found = waiting_replies_.find(id);
    if (found == waiting_replies_.end()) return;
    MessageReplyRef reply = std::move(found->second);
    waiting_replies_.erase(found);
    // Events still waiting for the page travel with the answer and are
    // handed out before it settles: a command's last progress event never
    // arrives after the command's own answer.
    std::string events = take_event_batch();
    auto answer = GObjectRef<JSCValue>::adopt(jsc_value_new_array(current_context_.get(), G_TYPE_BOOLEAN,
                                                                  ok ? TRUE : FALSE, G_TYPE_STRING, text.c_str(),
                                                                  G_TYPE_STRING, events.c_str(), G_TYPE_NONE));
    webkit_script_message_reply_return_value(reply.get(), answer.get());
}

void PageBridge::note_context(JSCValue* message) {
    JSCContext* context = jsc_value_get_context(message);
    if (context != current_context_.get()) current_context_ = GObjectRef<JSCContext>::share(context);
}

void PageBridge::handle_invoke(JSCValue* message, WebKitScriptMessageReply* reply) {
    std::string key, name, args_text;
    const bool well_formed =
        key_of(message, &key) && string_property(message, "cmd", &name) && string_property(message, "args", &args_text);
    const bool key_matches = well_formed && invoke_key_matches(invoke_key_, key);
    // The address of the document the view shows now: messages come from its
    // top frame, the only one our script is injected into.
    const char* page = window_.alive() ? webkit_web_view_get_uri(window_.view()) : nullptr;
    context::GateRequest request;
    request.key_matched = key_matches;
    request.page_url = page ? page : "";
    request.window_label = window_.label();
    request.command = name;
    const context::GateDecision decision =
        context::decide_request(app_.allowed_commands, app_.denied_commands, request);
    // A request without our key gets no answer at all: WebKit's automatic
    // empty reply, which the page's script leaves unsettled.
    if (decision.action == context::GateDecision::Action::drop) return;

    Reply answer = make_reply(reply);
    if (decision.action == context::GateDecision::Action::refuse) {
        answer.reject(decision.refusal);
        return;
    }
    nlohmann::ordered_json args = nlohmann::ordered_json::parse(args_text, nullptr, false);
    if (args.is_discarded()) {
        answer.reject("The arguments of " + name + " are not valid JSON.");
        return;
    }
    switch (decision.action) {
        case context::GateDecision::Action::dispatch_to_launcher: {
            bool known = false;
            try {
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
            if (!decision.shell_command) break;
            if (*decision.shell_command == context::ShellCommand::event_listen ||
                *decision.shell_command == context::ShellCommand::event_unlisten) {
                run_event_command(*decision.shell_command, args, answer);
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
    reply.resolve(nullptr);
}

void PageBridge::run_event_command(context::ShellCommand command, const nlohmann::ordered_json& args,
                                   const Reply& reply) {
    const bool listen = command == context::ShellCommand::event_listen;
    const char* id_field = listen ? "handler" : "eventId";
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains(id_field) ||
        !args[id_field].is_number_integer()) {
        reply.reject(std::string("invalid args for command ") + (listen ? "listen" : "unlisten"));
        return;
    }
    const std::string event = args["event"].get<std::string>();
    const long long id = args[id_field].get<long long>();
    if (listen) {
        listeners_[event].insert(id);
        reply.resolve(id);
        return;
    }
    if (auto found = listeners_.find(event); found != listeners_.end()) {
        found->second.erase(id);
        if (found->second.empty()) listeners_.erase(found);
    }
    reply.resolve(nullptr);
}

gboolean PageBridge::on_event_wait(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer data) {
    auto* self = static_cast<PageBridge*>(data);
    self->note_context(message);
    std::string key;
    if (!self->key_of(message, &key) || !invoke_key_matches(self->invoke_key_, key)) return TRUE;
    // A page keeps one wait open; a newer one replaces it.
    self->event_wait_ = MessageReplyRef(reply);
    self->flush_events();
    return TRUE;
}

void PageBridge::deliver(const std::string& event, std::string payload) {
    auto found = listeners_.find(event);
    if (found == listeners_.end()) return;
    pending_events_.push_back({event, std::move(payload), {found->second.begin(), found->second.end()}});
    flush_events();
}

std::string PageBridge::take_event_batch() {
    std::string batch = "[";
    for (std::size_t i = 0; i < pending_events_.size(); ++i) {
        const auto& item = pending_events_[i];
        if (i > 0) batch += ',';
        batch += "{\"event\":";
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
    if (!event_wait_ || pending_events_.empty()) return;
    std::string batch = take_event_batch();
    auto wait = std::move(event_wait_);
    event_wait_ = MessageReplyRef();
    auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_string(current_context_.get(), batch.c_str()));
    webkit_script_message_reply_return_value(wait.get(), value.get());
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_STARTED) static_cast<PageBridge*>(self)->reset_page_state();
}

void PageBridge::reset_page_state() {
    listeners_.clear();
    pending_events_.clear();
    event_wait_ = MessageReplyRef();
}

}  // namespace vorlen::shell
