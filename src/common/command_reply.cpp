#include "common/command_reply.h"

namespace vorlen {

Reply::Reply(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

void Reply::resolve(const nlohmann::ordered_json& value) const {
    // Text that is not valid UTF-8 must not make the answer vanish; the page
    // sees U+FFFD in its place.
    state_->answer(true, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void Reply::reject(std::string text) const { state_->answer(false, std::move(text)); }

bool Reply::answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->answered;
}

void Reply::State::answer(bool ok, std::string text) {
    Deliver to_call;
    {
        std::lock_guard lock(mutex);
        if (answered) return;
        answered = true;
        to_call = std::move(deliver);
    }
    if (to_call) to_call(ok, std::move(text));
}

Reply::State::~State() {
    // A command that lost its last copy of the Reply without answering would
    // leave the page's call pending for ever; end it with a failure instead.
    if (!answered && deliver) deliver(false, "The command ended without an answer.");
}

}  // namespace vorlen
