/*
 * Gives each test its own Xvfb display with openbox, starts programs on it with private home, data
 * and runtime folders, and talks to each launcher over a Unix socket that carries one JSON object
 * per line each way. Each connected Automation and the session point at each other through pages_
 * and session_, and whichever is destroyed first unlinks itself. At the first failure, or when a
 * test ends in an exception, the screen, each page's state and every program's output are copied
 * once into an artifacts folder. The destructor then stops the window manager and Xvfb and fails
 * the test if any recorded output holds a sanitizer or window-thread report.
 */
#include "window_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace vorlen::testing {

namespace {

const std::filesystem::path kBinaryDir = VORLEN_BINARY_DIR;
// Evidence and screenshots go under the source tree, so they outlive the session's temporary
// folders.
const std::filesystem::path kArtifacts = std::filesystem::path(VORLEN_SOURCE_DIR) / "artifacts";

// Reads one byte at a time so nothing past the newline is consumed; on timeout or end of input it
// returns whatever partial line it has, which is empty when nothing came.
std::string read_line_from(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error is retried until the deadline, in steps of at most 100 ms.
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        ssize_t got = ::read(fd, &c, 1);
        if (got <= 0) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

}  // namespace

// The condition is checked before the deadline, so it runs at least once even with a zero limit,
// and once more after the last 50 ms sleep.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Automation::Automation(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zero-initialised address keeps a terminator even when the path is cut to fit sun_path.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    // The launcher creates its socket some time after it starts, so connecting is retried for up
    // to 120 s, closing each failed socket.
    const bool connected = eventually(
        [&] {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                fd_ = fd;
                return true;
            }
            ::close(fd);
            return false;
        },
        std::chrono::seconds(120));
    if (!connected) throw std::runtime_error("the launcher's automation socket never opened");
}

Automation::~Automation() {
    if (session_) session_->forget(this);
    if (fd_ >= 0) ::close(fd_);
}

// Sends the whole line, looping over partial sends; MSG_NOSIGNAL turns a closed peer into an
// exception instead of SIGPIPE. The limit covers only the wait for the answer.
nlohmann::json Automation::request(const nlohmann::json& request, std::chrono::milliseconds limit) {
    std::string line = request.dump() + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("the automation socket closed");
        sent += static_cast<std::size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t end;
    // buffer_ keeps bytes read past the first newline for the next request; with "A\nB" buffered,
    // end is 1, "A" is parsed and "B" stays.
    while ((end = buffer_.find('\n')) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("no automation answer");
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char chunk[65536];
        ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got <= 0) throw std::runtime_error("the automation socket closed");
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    auto answer = nlohmann::json::parse(buffer_.substr(0, end));
    buffer_.erase(0, end + 1);
    if (!answer.value("ok", false)) throw std::runtime_error("automation failed: " + answer.value("error", ""));
    // A missing "value" comes back as JSON null.
    return answer.value("value", nlohmann::json());
}

nlohmann::json Automation::eval(const std::string& body) { return request({{"op", "eval"}, {"script", body}}); }

nlohmann::json Automation::window_state() { return request({{"op", "window"}}); }

// Keeps the evidence at the first failure of the test, while everything the
// test started still runs: a fixture stops its launchers before the session
// itself goes.
class WindowSession::FailureWatch final : public ::testing::EmptyTestEventListener {
public:
    explicit FailureWatch(WindowSession& session) : session_(session) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        // Every failing part calls this, but keep_evidence acts only on the first.
        if (result.failed()) session_.keep_evidence();
    }

private:
    WindowSession& session_;
};

WindowSession::WindowSession() {
    // Xvfb picks a free display itself and writes its number to descriptor 3.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ChildOptions x;
    // Without key repeat (-r): xdotool presses and releases each key itself,
    // and a key it holds down past the repeat delay (its process stalled on
    // a loaded machine) would type its character again and again, so that a
    // typed path names a folder that is not there.
    x.argv = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset", "-r"};
    x.output = folders_ / "xvfb.log";
    x.pass_fd = pipe_fds[1];
    xvfb_ = std::make_unique<ChildProcess>(x);
    ::close(pipe_fds[1]);
    std::string number = read_line_from(pipe_fds[0], std::chrono::seconds(30));
    ::close(pipe_fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;

    ChildOptions wm;
    wm.argv = {"/usr/bin/openbox", "--sm-disable"};
    wm.environment = {{"DISPLAY", display_}, {"HOME", (folders_ / "home").string()}};
    wm.output = folders_ / "openbox.log";
    std::filesystem::create_directories(folders_ / "home");
    window_manager_ = std::make_unique<ChildProcess>(wm);
    // The manager has taken over once it answers for the desktops.
    const bool managed = eventually([&] {
        std::string count = run_on_display({"/usr/bin/xdotool", "get_num_desktops"});
        return !count.empty() && std::isdigit(static_cast<unsigned char>(count[0]));
    });
    if (!managed) throw std::runtime_error("openbox did not start");
    // Named here: GoogleTest reports a failure to its listeners under the
    // lock that its own queries take.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    evidence_name_ = test ? std::string(test->test_suite_name()) + "." + test->name() : "window-session";
    // Parameterised test names contain '/', which would otherwise make nested folders under
    // artifacts.
    std::replace(evidence_name_.begin(), evidence_name_.end(), '/', '-');
    // GoogleTest owns the listener until the destructor releases it.
    failure_watch_ = new FailureWatch(*this);
    ::testing::UnitTest::GetInstance()->listeners().Append(failure_watch_);
}

WindowSession::~WindowSession() {
    // Clearing the back-pointers first means Automations that outlive the session never call
    // forget on it.
    for (Automation* page : pages_) page->session_ = nullptr;
    pages_.clear();
    // A test body that ends in an exception has already stopped what it
    // started; its screen and the outputs are still worth keeping.
    if (std::uncaught_exceptions() > 0) keep_evidence();
    // Evidence is kept before these are stopped because capture and page queries need the display.
    // Stopping the children before the scan leaves each output complete.
    window_manager_.reset();
    xvfb_.reset();
    static constexpr const char* kReports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                               "runtime error: ", "off the window thread"};
    for (const auto& output : outputs_) {
        const std::string text = read_file(output);
        for (const char* report : kReports) {
            const auto at = text.find(report);
            if (at == std::string::npos) continue;
            ADD_FAILURE() << output.filename().string()
                          << " reported: " << text.substr(at > 2000 ? at - 2000 : 0, 8000);
            break;
        }
    }
    delete ::testing::UnitTest::GetInstance()->listeners().Release(failure_watch_);
}

WindowSession::Started WindowSession::start(const std::string& program, std::vector<std::string> args,
                                            bool with_display, const std::string& instance_name,
                                            const std::map<std::string, std::optional<std::string>>& environment) {
    Started started;
    // instance_name sets both file names, so two launchers in one session need distinct names.
    started.output = folders_ / (instance_name + ".log");
    started.socket = folders_ / (instance_name + ".sock");
    std::filesystem::create_directories(folders_ / "home");
    std::filesystem::create_directories(folders_ / "data");
    std::filesystem::create_directories(folders_ / "runtime");
    // The runtime folder is made owner-only, as XDG_RUNTIME_DIR requires.
    std::filesystem::permissions(folders_ / "runtime", std::filesystem::perms::owner_all);
    ChildOptions options;
    options.argv = {(kBinaryDir / program).string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment = {
        {"DISPLAY", with_display ? std::optional<std::string>(display_) : std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"HOME", (folders_ / "home").string()},
        {"XDG_DATA_HOME", (folders_ / "data").string()},
        {"XDG_RUNTIME_DIR", (folders_ / "runtime").string()},
        {"XDG_CACHE_HOME", (folders_ / "home" / ".cache").string()},
        {"NO_AT_BRIDGE", "1"},
        {"VORLEN_TEST_AUTOMATION_SOCKET", started.socket.string()},
    };
    // Caller entries replace the defaults; an empty optional removes the variable.
    for (const auto& [name, value] : environment) options.environment[name] = value;
    options.output = started.output;
    // Recorded before the process starts, so the destructor scan and the evidence copy include it
    // even if the start throws.
    outputs_.push_back(started.output);
    started.process = std::make_unique<ChildProcess>(options);
    return started;
}

std::unique_ptr<Automation> WindowSession::connect(const Started& started) {
    auto automation = std::make_unique<Automation>(started.socket);
    automation->session_ = this;
    // The log's stem, such as "launcher", names the page's evidence file.
    automation->name_ = started.output.stem().string();
    pages_.push_back(automation.get());
    // Generous: several launchers may be starting at once on a busy machine.
    const bool ready = eventually(
        [&] {
            // Only a result of exactly true counts; a page still loading answers false and is
            // polled again for up to 120 s.
            return automation->eval(
                       "return document.readyState === 'complete' && "
                       "window.vorlenShell !== undefined && window.vorlenShell.desktop === true") == true;
        },
        std::chrono::seconds(120));
    if (!ready) throw std::runtime_error("the page never loaded; the launcher wrote: " + read_file(started.output));
    return automation;
}

std::map<std::string, std::optional<std::string>> WindowSession::whole_allocation_stacks() {
    const char* options = std::getenv("ASAN_OPTIONS");
    // With ASAN_OPTIONS unset the value begins with ':', leaving only the added option.
    return {{"ASAN_OPTIONS", std::string(options ? options : "") + ":fast_unwind_on_malloc=0"}};
}

std::string WindowSession::run_on_display(const std::vector<std::string>& argv) {
    // Every command shares this one file, so calls must not overlap; removing it first keeps an
    // earlier command's output from being returned.
    auto output = folders_ / "command.out";
    std::filesystem::remove(output);
    ChildOptions options;
    options.argv = argv;
    options.environment = {{"DISPLAY", display_}};
    options.output = output;
    ChildProcess child(options);
    child.wait(std::chrono::seconds(30));
    return read_file(output);
}

std::string WindowSession::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_on_display(argv);
}

std::string WindowSession::wait_for_picker(const std::string& title) {
    std::string found;
    eventually([&] {
        // The anchored pattern matches the whole title only.
        found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        return !found.empty();
    });
    // Returns the first window id; on timeout found is empty, and so is the result.
    return found.substr(0, found.find('\n'));
}

bool WindowSession::choose_in_picker(const std::string& picker, const std::string& folder, int key_delay_ms) {
    xdotool({"windowactivate", "--sync", picker});
    // ctrl+l opens the picker's location field for typing.
    xdotool({"key", "ctrl+l"});
    xdotool({"type", "--delay", std::to_string(key_delay_ms), folder});
    xdotool({"key", "Return"});
    // Generous: GTK looks the typed folder up before it answers.
    return eventually(
        [&] {
            const std::string shown = xdotool({"search", "--onlyvisible", "--name", "."});
            // The leading newline lets the first line match too, and matching whole lines keeps
            // picker "12" from matching a window "123".
            return ("\n" + shown).find("\n" + picker + "\n") == std::string::npos;
        },
        std::chrono::seconds(60));
}

std::filesystem::path WindowSession::capture_screen(const std::string& name) {
    auto path = kArtifacts / (name + ".png");
    // Names may contain '/', as the evidence folder's "<test>/screen" does.
    std::filesystem::create_directories(path.parent_path());
    run_on_display({"/usr/bin/import", "-window", "root", path.string()});
    return path;
}

void WindowSession::forget(Automation* page) { std::erase(pages_, page); }

void WindowSession::keep_evidence() {
    // Runs at most once per session, so later failures keep the first failure's evidence.
    if (evidence_kept_) return;
    evidence_kept_ = true;
    const auto folder = kArtifacts / evidence_name_;
    std::error_code ignored;
    // Evidence from an earlier run of the same test is removed first; filesystem errors are
    // ignored.
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    try {
        capture_screen(evidence_name_ + "/screen");
    } catch (const std::exception&) {
        // The display may be what failed; the rest is still worth keeping.
    }
    for (Automation* page : pages_) {
        nlohmann::json state;
        try {
            // The 10 s limits keep a hung page from stalling the rest; a failure is recorded as
            // "unanswered" instead.
            state["window"] = page->request({{"op", "window"}}, std::chrono::seconds(10));
            state["page"] = page->request({{"op", "eval"},
                                           {"script",
                                            "return { address: location.href, text: document.body.innerText, "
                                            "html: document.body.outerHTML };"}},
                                          std::chrono::seconds(10));
        } catch (const std::exception& error) {
            state["unanswered"] = error.what();
        }
        std::ofstream(folder / (page->name_ + "-page.json")) << state.dump(2) << "\n";
    }
    // Outputs that were never created are skipped silently through the ignored error code.
    for (const auto& output : outputs_)
        std::filesystem::copy_file(output, folder / output.filename(),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
}

}  // namespace vorlen::testing
