#pragma once

// One test's private desktop: an Xvfb display with openbox (so maximising,
// minimising and moving behave as on a real desktop), fresh per-user
// folders, and helpers to start the launcher and talk to its page.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "support/temp_dir.h"

namespace vorlen::testing {

class WindowSession;

// A connection to a launcher's test-automation socket.
class Automation {
public:
    explicit Automation(const std::filesystem::path& socket);
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;
    ~Automation();

    // The answer's "value"; throws on {"ok":false} or when no answer comes
    // within `limit` (a hang guard).
    nlohmann::json request(const nlohmann::json& request, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Runs `body` as an async function in the page and returns its result.
    nlohmann::json eval(const std::string& body);
    nlohmann::json window_state();

private:
    friend class WindowSession;

    int fd_ = -1;
    std::string buffer_;
    // The session that made it, while both exist: a failing test keeps
    // this page's state.
    WindowSession* session_ = nullptr;
    std::string name_;
};

// At a test's first failure, the session keeps what the test saw in
// artifacts/<suite>.<test>/ at the top of the source tree, before the
// programs it started are stopped and its folders removed: the screen
// (screen.png), the state of each page still connected (<name>-page.json)
// and the output of every program it started (<name>.log).
class WindowSession {
public:
    WindowSession();
    // Fails the test when a program it started reported memory misuse
    // (sanitizer builds) or a reference off the window thread (debug
    // builds), even if the test itself saw nothing wrong.
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] const TempDir& folders() const { return folders_; }

    struct Started {
        std::unique_ptr<ChildProcess> process;
        std::filesystem::path output;
        std::filesystem::path socket;
    };
    // Starts `program` (a path under the build folder) on this display with
    // this session's folders; `with_display` false starts it without one.
    // `environment` adds variables to (or, with an empty optional, removes
    // them from) what the program gets.
    Started start(const std::string& program, std::vector<std::string> args = {}, bool with_display = true,
                  const std::string& instance_name = "launcher",
                  const std::map<std::string, std::optional<std::string>>& environment = {});

    // The environment for a launcher that may end on its own after the
    // folder picker has run. In a sanitizer build the leak GLib leaves on
    // purpose once the picker has run is recognised
    // (scripts/sanitizers/lsan-suppressions.txt) only with whole allocation
    // stacks; other builds ignore the variable.
    static std::map<std::string, std::optional<std::string>> whole_allocation_stacks();

    // Connects to a started launcher once its page has loaded our interface.
    std::unique_ptr<Automation> connect(const Started& started);

    // Runs xdotool on this display; its standard output.
    std::string xdotool(const std::vector<std::string>& args);
    // The window of the visible folder picker titled `title` once it has
    // opened, or empty when none opens in time.
    std::string wait_for_picker(const std::string& title);
    // Types `folder` into the picker's location field and accepts it, as a
    // player who knows the path does; whether the picker then closed. One
    // that stays open waits for the player (GTK shows there why the typed
    // path was not taken), and so does the change that opened it.
    [[nodiscard]] bool choose_in_picker(const std::string& picker, const std::string& folder, int key_delay_ms = 20);
    // Captures the whole screen into artifacts/<name>.png at the top of the
    // source tree, and returns that path.
    std::filesystem::path capture_screen(const std::string& name);

private:
    friend class Automation;
    class FailureWatch;

    std::string run_on_display(const std::vector<std::string>& argv);
    void keep_evidence();
    void forget(Automation* page);

    TempDir folders_;
    std::vector<std::filesystem::path> outputs_;
    std::vector<Automation*> pages_;
    // Owned by GoogleTest's listener list while the session lives.
    FailureWatch* failure_watch_ = nullptr;
    std::string evidence_name_;
    bool evidence_kept_ = false;
    std::string display_;
    std::unique_ptr<ChildProcess> xvfb_;
    std::unique_ptr<ChildProcess> window_manager_;
};

// Polls `condition` until it holds or `limit` passes (a hang guard).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace vorlen::testing
