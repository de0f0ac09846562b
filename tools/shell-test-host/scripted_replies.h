#pragma once

// Answers for the launcher's own commands (get_status, install_game, ...)
// that a test scripts, so the real page can be brought into each of its
// screens without an installation or a release server behind it.
//
// A script maps command names to one answer each: {"value": V} resolves with
// V, {"error": TEXT} rejects with TEXT, {"hold": true} leaves the call
// unanswered until the next script replaces this one.

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/command_reply.h"

namespace vorlen::test_host {

class ScriptedReplies {
public:
    // Replaces the script. Calls held by the old one are let go, unanswered:
    // they belong to a document that a test reloads after scripting.
    void replace(nlohmann::ordered_json script);

    // Answers `name` from the script; false when the script does not name it.
    bool answer(const std::string& name, const Reply& reply);

private:
    std::mutex mutex_;
    nlohmann::ordered_json script_ = nlohmann::ordered_json::object();
    std::vector<Reply> held_;
};

}  // namespace vorlen::test_host
