#include "platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace vorlen::platform {
namespace {

namespace fs = std::filesystem;

class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = (fs::temp_directory_path() / "vorlen-single-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~PrivateFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Counts second starts and lets a test wait for them.
class SecondStarts {
public:
    SingleInstance::SecondStartCallback callback() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    bool wait_for(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= n; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

EnvironmentLookup runtime_dir(std::optional<std::string> value) {
    return [value](const std::string& name) { return name == "XDG_RUNTIME_DIR" ? value : std::nullopt; };
}

SingleInstanceOptions options_in(const PrivateFolder& folder) {
    SingleInstanceOptions options;
    options.name = "games.test.launcher";
    options.environment = runtime_dir(folder.path());
    return options;
}

// A deadline that only a fault reaches: it turns a hang into a failure.
constexpr auto kFailureDeadline = std::chrono::seconds(30);

// A connection to the running instance's socket, made by hand.
platform::UniqueFd connect_to(const PrivateFolder& folder) {
    const std::string path = folder.path() + "/games.test.launcher.sock";
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
}

// SIGUSR1 with a handler that does nothing and no SA_RESTART, so a blocking
// call it lands in fails with EINTR. The previous handler comes back after.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &previous_);
    }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

// Whether thread `tid` of this process sits in poll right now, as the kernel
// reports the system call a thread is blocked in.
bool blocked_in_poll(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (file >> number) && (number == SYS_poll || number == SYS_ppoll);
}

// Whether `signal` waits to be delivered to thread `tid`. Once it is not, the
// thread has taken it, and a system call it interrupted has failed.
bool signal_pending(pid_t tid, int signal) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("SigPnd:")) return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    }
    return false;
}

// A gate a test opens once; waiting gives up at the failure deadline so a
// fault cannot hang the test.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kFailureDeadline, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST(SingleInstance, LaterStartsHandOverToTheRunningOne) {
    PrivateFolder folder;
    SecondStarts starts;
    auto first = SingleInstance::claim(options_in(folder), starts.callback());
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_FALSE(first->handed_over());
    struct stat st {};
    ASSERT_EQ(::stat((folder.path() + "/games.test.launcher.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);

    for (int i = 1; i <= 2; ++i) {
        auto later = SingleInstance::claim(options_in(folder), starts.callback());
        ASSERT_TRUE(later) << later.error().text();
        EXPECT_TRUE(later->handed_over());
        EXPECT_TRUE(starts.wait_for(i));
    }
    EXPECT_EQ(starts.count(), 2);
}

TEST(SingleInstance, ASignalWhileALaterStartWaitsForTheAnswerDoesNotEndTheHandOver) {
    PrivateFolder folder;
    SecondStarts starts;
    InterruptingSignal signal_handler;
    // The running instance holds its answer until the later start has been
    // interrupted in its wait for it.
    Gate connected;
    Gate interrupted;
    SingleInstanceOptions holding = options_in(folder);
    holding.peer_uid = [&](int) {
        connected.open();
        interrupted.wait();
        return std::optional<uid_t>(::getuid());
    };
    auto first = SingleInstance::claim(holding, starts.callback());
    ASSERT_TRUE(first) << first.error().text();

    std::promise<pid_t> later_tid;
    Expected<SingleInstance> later = Error("not run");
    std::thread later_start([&] {
        later_tid.set_value(::gettid());
        later = SingleInstance::claim(options_in(folder), starts.callback());
    });
    const pid_t tid = later_tid.get_future().get();
    bool waiting = connected.wait();
    const auto deadline = std::chrono::steady_clock::now() + kFailureDeadline;
    const auto wait_while = [&](const auto& condition) {
        while (waiting && condition()) {
            waiting = std::chrono::steady_clock::now() < deadline;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    wait_while([&] { return !blocked_in_poll(tid); });
    if (waiting) ::pthread_kill(later_start.native_handle(), SIGUSR1);
    // The answer must come after the interruption, not wake the wait first.
    wait_while([&] { return signal_pending(tid, SIGUSR1); });
    interrupted.open();
    later_start.join();

    ASSERT_TRUE(waiting) << "the later start never waited for the answer";
    ASSERT_TRUE(later) << later.error().text();
    EXPECT_TRUE(later->handed_over());
    EXPECT_TRUE(starts.wait_for(1));
}

TEST(SingleInstance, ConnectionsThatStaySilentDoNotHoldUpALaterStart) {
    PrivateFolder folder;
    SecondStarts starts;
    auto first = SingleInstance::claim(options_in(folder), starts.callback());
    ASSERT_TRUE(first) << first.error().text();

    // Each of these would hold a listener that serves one connection at a
    // time for its whole wait; together longer than a later start waits.
    platform::UniqueFd silent = connect_to(folder);
    platform::UniqueFd half_said = connect_to(folder);
    platform::UniqueFd also_silent = connect_to(folder);
    ASSERT_TRUE(silent && half_said && also_silent);
    ASSERT_EQ(::send(half_said.get(), "activ", 5, MSG_NOSIGNAL), 5);

    auto later = SingleInstance::claim(options_in(folder), starts.callback());
    ASSERT_TRUE(later) << later.error().text();
    EXPECT_TRUE(later->handed_over());
    EXPECT_TRUE(starts.wait_for(1));
    EXPECT_EQ(starts.count(), 1);

    // Out of time, a silent connection is closed rather than kept for ever.
    pollfd closed{silent.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&closed, 1, static_cast<int>(std::chrono::milliseconds(kFailureDeadline).count())), 1);
    char byte = 0;
    EXPECT_EQ(::recv(silent.get(), &byte, 1, 0), 0);
}

TEST(SingleInstance, AnInstanceThatEndedLeavesRoomForTheNext) {
    PrivateFolder folder;
    SecondStarts starts;
    {
        auto first = SingleInstance::claim(options_in(folder), starts.callback());
        ASSERT_TRUE(first);
        ASSERT_FALSE(first->handed_over());
    }
    auto next = SingleInstance::claim(options_in(folder), starts.callback());
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_FALSE(next->handed_over());
}

TEST(SingleInstance, StaleSocketFromACrashIsReplaced) {
    PrivateFolder folder;
    // A socket file nobody listens on, as a crashed instance leaves it (the
    // lock died with that process).
    const std::string path = folder.path() + "/games.test.launcher.sock";
    int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    SecondStarts starts;
    auto first = SingleInstance::claim(options_in(folder), starts.callback());
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_FALSE(first->handed_over());
    auto later = SingleInstance::claim(options_in(folder), starts.callback());
    ASSERT_TRUE(later) << later.error().text();
    EXPECT_TRUE(later->handed_over());
    EXPECT_TRUE(starts.wait_for(1));
}

TEST(SingleInstance, WaitsForAnInstanceThatHoldsTheLockButDoesNotListenYet) {
    PrivateFolder folder;
    // An instance that is starting (or ending): the lock is held, no socket.
    int held = ::open((folder.path() + "/games.test.launcher.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto claiming = std::async(std::launch::async, [&] { return SingleInstance::claim(options_in(folder), nullptr); });
    EXPECT_EQ(claiming.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ::close(held);
    auto claimed = claiming.get();
    ASSERT_TRUE(claimed) << claimed.error().text();
    EXPECT_FALSE(claimed->handed_over());
}

TEST(SingleInstance, AForeignUserIsRefusedOnEitherSide) {
    PrivateFolder folder;
    const uid_t stranger = ::getuid() + 1;

    // The running instance sees a stranger: no hand-over, no callback.
    SecondStarts starts;
    SingleInstanceOptions suspicious = options_in(folder);
    suspicious.peer_uid = [stranger](int) { return std::optional<uid_t>(stranger); };
    auto first = SingleInstance::claim(suspicious, starts.callback());
    ASSERT_TRUE(first);
    // The later start still ends: a launcher holds the instance.
    auto refused = SingleInstance::claim(options_in(folder), starts.callback());
    ASSERT_TRUE(refused) << refused.error().text();
    EXPECT_TRUE(refused->handed_over());
    ASSERT_TRUE(refused->unanswered());
    EXPECT_EQ(refused->unanswered()->text(), "The running launcher did not accept the hand-over.");

    // A later start that finds a stranger's socket does not talk to it.
    SingleInstanceOptions wary = options_in(folder);
    wary.peer_uid = [stranger](int) { return std::optional<uid_t>(stranger); };
    auto not_sent = SingleInstance::claim(wary, starts.callback());
    ASSERT_FALSE(not_sent);
    EXPECT_EQ(not_sent.error().text(), "The running launcher belongs to another user.");
    EXPECT_EQ(starts.count(), 0);
}

TEST(SingleInstance, WithoutAUsableRuntimeFolderUsesAPrivateOneInTheSharedFolder) {
    PrivateFolder shared;
    PrivateFolder writable_by_all;
    ASSERT_EQ(::chmod(writable_by_all.path().c_str(), 0777), 0);
    const std::string fallback = shared.path() + "/vorlen-" + std::to_string(::getuid());

    for (std::optional<std::string> runtime : {std::optional<std::string>(), std::optional<std::string>("relative"),
                                               std::optional<std::string>(writable_by_all.path())}) {
        SingleInstanceOptions options;
        options.name = "games.test.launcher";
        options.environment = runtime_dir(runtime);
        options.shared_temporary = shared.path();
        auto claimed = SingleInstance::claim(options, nullptr);
        ASSERT_TRUE(claimed) << claimed.error().text();
        struct stat st {};
        ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(fs::exists(fallback + "/games.test.launcher.sock"));
    }

    // A fallback folder someone else could write to, or a link in its
    // place, is refused rather than used.
    ASSERT_EQ(::chmod(fallback.c_str(), 0755), 0);
    SingleInstanceOptions options;
    options.name = "games.test.launcher";
    options.environment = runtime_dir(std::nullopt);
    options.shared_temporary = shared.path();
    auto claimed = SingleInstance::claim(options, nullptr);
    ASSERT_FALSE(claimed);
    EXPECT_NE(claimed.error().text().find("not private"), std::string::npos) << claimed.error().text();

    fs::remove_all(fallback);
    fs::create_symlink(writable_by_all.path(), fallback);
    claimed = SingleInstance::claim(options, nullptr);
    ASSERT_FALSE(claimed);
    EXPECT_NE(claimed.error().text().find("not private"), std::string::npos) << claimed.error().text();
}

}  // namespace
}  // namespace vorlen::platform
