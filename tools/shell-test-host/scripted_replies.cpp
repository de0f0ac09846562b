/*
 * Holds one scripted answer per command name under a mutex; the test host's dispatcher sends
 * unknown commands to answer, and script_replies installs scripts through replace.
 */
#include "scripted_replies.h"

#include <utility>

namespace vorlen::test_host {

void ScriptedReplies::replace(nlohmann::ordered_json script) {
    std::vector<Reply> released;
    {
        std::lock_guard lock(mutex_);
        script_ = script.is_object() ? std::move(script) : nlohmann::ordered_json::object();
        released.swap(held_);
    }
    // Dropped outside the lock: a dropped reply answers its page at once.
}

bool ScriptedReplies::answer(const std::string& name, const Reply& reply) {
    nlohmann::ordered_json spec;
    {
        std::lock_guard lock(mutex_);
        const auto found = script_.find(name);
        if (found == script_.end()) return false;
        // Copied so the reply is answered after the lock is released.
        spec = *found;
        if (spec.is_object() && spec.value("hold", false)) {
            held_.push_back(reply);
            return true;
        }
    }
    // A non-string error is sent as JSON text; a non-object spec resolves with null.
    if (spec.is_object() && spec.contains("error"))
        reply.reject(spec["error"].is_string() ? spec["error"].get<std::string>() : spec["error"].dump());
    else
        reply.resolve(spec.is_object() ? spec.value("value", nlohmann::ordered_json()) : nlohmann::ordered_json());
    return true;
}

}  // namespace vorlen::test_host
