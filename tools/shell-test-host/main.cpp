// The launcher's window with a handful of test commands in place of the
// launcher's own, so the window tests can exercise requests, replies, events
// and exit requests without an installation behind them. The launcher's own
// commands answer as a test scripts them ("script_replies").
//
//   shell-test-host [--broken-context] [--failing-setup]

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scripted_replies.h"
#include "shell/run.h"

namespace {

using json = nlohmann::ordered_json;
using vorlen::Reply;

// Worker threads the commands start; joined before the process ends.
class Workers {
public:
    void start(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(work));
    }
    ~Workers() {
        std::lock_guard lock(mutex_);
        for (auto& thread : threads_) thread.join();
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// The reply of "pattern": `size` UTF-16 code units of a pattern holding a
// line separator and a character outside the Basic Multilingual Plane.
std::string pattern_text(std::size_t code_units) {
    static const std::string unit[] = {"a", "\xE2\x80\xA8", "\xF0\x9F\x8E\xAE", "\"", "\\", "<"};
    static const std::size_t width[] = {1, 1, 2, 1, 1, 1};
    std::string out;
    std::size_t filled = 0;
    for (std::size_t i = 0; filled < code_units; ++i) {
        std::size_t which = i % 6;
        if (filled + width[which] > code_units) which = 0;
        out += unit[which];
        filled += width[which];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bool broken_context = false, failing_setup = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--broken-context") == 0) broken_context = true;
        if (std::strcmp(argv[i], "--failing-setup") == 0) failing_setup = true;
    }

    Workers workers;
    // Calls per command name.
    std::mutex calls_mutex;
    std::map<std::string, int> calls;
    std::shared_ptr<vorlen::AppHandle> app;
    vorlen::test_host::ScriptedReplies scripted;

    vorlen::shell::RunOptions options;
    if (broken_context) {
        // A built-in value that does not parse, as a broken build would have.
        options.create_context = [](vorlen::context::EmbeddedAssetTable assets) {
            auto values = vorlen::context::builtin_context_values();
            values.version = "0.1";
            return vorlen::context::build_app_context(assets, values);
        };
    }
    options.setup = [&](std::shared_ptr<vorlen::AppHandle> handle) -> vorlen::Expected<void> {
        if (failing_setup) return vorlen::Error("The game folder preference is invalid.");
        app = std::move(handle);
        return vorlen::success();
    };
    options.dispatcher = [&](const std::string& name, const json& args, Reply reply) -> bool {
        {
            std::lock_guard lock(calls_mutex);
            ++calls[name];
        }
        if (name == "echo") {
            reply.resolve(args.value("value", json()));
        } else if (name == "fail") {
            reply.reject(args.value("text", std::string()));
        } else if (name == "pattern") {
            reply.resolve(pattern_text(args.value("size", std::size_t{0})));
        } else if (name == "fail_pattern") {
            reply.reject(pattern_text(args.value("size", std::size_t{0})));
        } else if (name == "calls") {
            std::lock_guard lock(calls_mutex);
            reply.resolve(calls[args.value("name", std::string())]);
        } else if (name == "later") {
            // Answers from another thread after a pause.
            auto delay = std::chrono::milliseconds(args.value("ms", 0));
            json value = args.value("value", json());
            workers.start([reply, delay, value] {
                std::this_thread::sleep_for(delay);
                reply.resolve(value);
            });
        } else if (name == "drop_later") {
            // Lets its reply go unanswered on another thread after a pause.
            auto delay = std::chrono::milliseconds(args.value("ms", 0));
            workers.start([reply = std::move(reply), delay]() mutable {
                std::this_thread::sleep_for(delay);
                Reply gone = std::move(reply);
            });
        } else if (name == "emit") {
            // `threads` workers each emit `count` events numbered in order;
            // the reply follows once all of them have emitted.
            const int threads = args.value("threads", 1), count = args.value("count", 1);
            const std::string event = args.value("event", std::string("test-event"));
            workers.start([=] {
                std::vector<std::thread> emitters;
                for (int t = 0; t < threads; ++t) {
                    emitters.emplace_back([=] {
                        for (int n = 0; n < count; ++n)
                            (void)app->events().emit(event, json{{"thread", t}, {"n", n}}.dump());
                    });
                }
                for (auto& e : emitters) e.join();
                reply.resolve(threads * count);
            });
        } else if (name == "emit_event") {
            // One event with the given payload, then the reply.
            (void)app->events().emit(args.value("event", std::string()), args.value("payload", json()).dump());
            reply.resolve(nullptr);
        } else if (name == "script_replies") {
            scripted.replace(args.value("replies", json::object()));
            reply.resolve(nullptr);
        } else if (name == "exit_app") {
            reply.resolve(nullptr);
            app->request_exit(args.value("status", 0));
        } else {
            return scripted.answer(name, reply);
        }
        return true;
    };
    return vorlen::shell::run(std::move(options));
}
