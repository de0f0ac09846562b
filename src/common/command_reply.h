#pragma once

// The answer to one command call from the page. A command resolves it with a
// JSON value or rejects it with one failure text, from any thread, exactly
// once; later answers are ignored. Copies share the one answer, so a command
// can hand the Reply to the task that finishes the work.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace vorlen {

class Reply {
public:
    // `deliver` receives (true, JSON text of the value) or (false, failure
    // text), once, on the thread that answered.
    using Deliver = std::function<void(bool ok, std::string text)>;

    explicit Reply(Deliver deliver);

    // Objects keep their keys in the order they were inserted, so records
    // reach the page in the order the launcher writes them.
    void resolve(const nlohmann::ordered_json& value) const;
    void reject(std::string text) const;

    [[nodiscard]] bool answered() const;

private:
    struct State {
        explicit State(Deliver d) : deliver(std::move(d)) {}
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        void answer(bool ok, std::string text);

        std::mutex mutex;
        bool answered = false;
        Deliver deliver;
    };
    std::shared_ptr<State> state_;
};

// The launcher's handler of the page's own commands (bare names). Returns
// false when `name` is none of its commands; it must not answer `reply` then.
using CommandDispatcher = std::function<bool(const std::string& name, const nlohmann::ordered_json& args, Reply reply)>;

}  // namespace vorlen
