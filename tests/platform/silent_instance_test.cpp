// A running launcher that holds the instance but does not answer: its
// hand-over thread has ended, it is frozen, or it is out of descriptors. A
// later start must still end within seconds, and the launcher must not burn
// a core while it cannot take connections.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/single_instance.h"
#include "platform/unique_fd.h"
#include "support/fake_environment.h"
#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kName = "games.test.launcher";
// Turns a hang into a failure; only a fault comes near it.
constexpr auto kFailureDeadline = std::chrono::seconds(30);
// "Within a few seconds", with room for a loaded machine and the sanitizers.
constexpr auto kFewSeconds = std::chrono::seconds(20);

SingleInstanceOptions options_in(const testing::TempDir& folder) {
    SingleInstanceOptions options;
    options.name = kName;
    options.environment = testing::fake_environment({{"XDG_RUNTIME_DIR", folder.path().string()}});
    return options;
}

// Connects without waiting until the running instance's accept queue is
// full or nobody listens: what a crowd of later starts leaves behind.
std::vector<UniqueFd> fill_accept_queue(const testing::TempDir& folder) {
    const std::string path = (folder / (std::string(kName) + ".sock")).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::vector<UniqueFd> queued;
    for (int i = 0; i < 256; ++i) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
        queued.push_back(std::move(fd));
    }
    return queued;
}

// One later start, timed. `unblock` runs when it has not returned by the
// failure deadline, to free it (by ending the running instance) so the
// test fails instead of hanging.
struct TimedStart {
    Expected<SingleInstance> outcome = Error("did not return");
    Clock::duration took{};
};

TimedStart later_start(const testing::TempDir& folder, const std::function<void()>& unblock) {
    const auto began = Clock::now();
    auto claiming = std::async(std::launch::async, [&] { return SingleInstance::claim(options_in(folder), nullptr); });
    const bool returned = claiming.wait_for(kFailureDeadline) == std::future_status::ready;
    if (!returned) unblock();
    TimedStart start{claiming.get(), Clock::now() - began};
    if (!returned) start.outcome = Error("a later start waited for ever");
    return start;
}

// A launcher in a child process holding the instance. It reports 'r' once it
// runs and 'h' for every hand-over it answers; on 'f' it lets go of the
// descriptors it was told to use up. It ends when the test closes its pipe,
// and is killed when this goes.
class LauncherProcess {
public:
    explicit LauncherProcess(const testing::TempDir& folder, bool use_up_descriptors = false) {
        int commands[2];
        int reports[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(reports, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(commands[1]);
            ::close(reports[0]);
            run(folder, use_up_descriptors, commands[0], reports[1]);
        }
        ::close(commands[0]);
        ::close(reports[1]);
        commands_ = UniqueFd(commands[1]);
        reports_ = UniqueFd(reports[0]);
    }
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;
    ~LauncherProcess() { kill(); }

    [[nodiscard]] pid_t pid() const { return pid_; }

    // The next report, or 0 when none came by the failure deadline.
    char next_report() {
        pollfd ready{reports_.get(), POLLIN, 0};
        char report = 0;
        if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kFailureDeadline).count())) != 1 ||
            ::read(reports_.get(), &report, 1) != 1)
            return 0;
        return report;
    }

    void free_descriptors() { [[maybe_unused]] ssize_t n = ::write(commands_.get(), "f", 1); }

    // Stops the process and waits until the kernel reports it stopped.
    bool freeze() {
        int status = 0;
        return ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // User and system CPU time of the whole process so far.
    [[nodiscard]] std::chrono::milliseconds cpu_time() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Fields after the command name, which may hold spaces: state is the
        // third field, utime and stime the 14th and 15th.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14) ticks += std::stoll(field);
        return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
    }

private:
    [[noreturn]] static void run(const testing::TempDir& folder, bool use_up_descriptors, int commands, int reports) {
        // Never outlive the test, whatever ends it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        auto instance = SingleInstance::claim(options_in(folder),
                                              [reports] { [[maybe_unused]] ssize_t n = ::write(reports, "h", 1); });
        if (!instance || instance->handed_over()) ::_exit(1);
        std::vector<UniqueFd> filler;
        if (use_up_descriptors) {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 64;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            for (UniqueFd fd(::dup(commands)); fd; fd = UniqueFd(::dup(commands))) filler.push_back(std::move(fd));
        }
        [[maybe_unused]] ssize_t n = ::write(reports, "r", 1);
        char command = 0;
        while (::read(commands, &command, 1) == 1)
            if (command == 'f') filler.clear();
        ::_exit(0);
    }

    pid_t pid_ = -1;
    UniqueFd commands_;
    UniqueFd reports_;
};

// CPU time of the calling thread.
std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Keeps this thread busy until it has had `amount` of CPU time: the
// scheduler then had as much to give any other busy thread, whatever the
// machine's load.
void burn_cpu(std::chrono::milliseconds amount) {
    const auto until = thread_cpu_time() + amount;
    const auto give_up = Clock::now() + kFailureDeadline * 2;
    while (thread_cpu_time() < until && Clock::now() < give_up) {}
}

TEST(SilentInstance, AnInstanceWhoseHandOverThreadEndedLetsALaterStartEndWithinSeconds) {
    testing::TempDir folder;
    std::optional<Expected<SingleInstance>> running;
    running.emplace(SingleInstance::claim(options_in(folder), [] { throw std::runtime_error("window gone"); }));
    ASSERT_TRUE(*running) << (*running).error().text();
    // This start is answered; then the callback throws and ends the thread.
    auto answered = SingleInstance::claim(options_in(folder), nullptr);
    ASSERT_TRUE(answered) << answered.error().text();
    ASSERT_TRUE(answered->handed_over());

    // Its socket goes with the thread that served it.
    const auto socket_file = folder / (std::string(kName) + ".sock");
    const auto give_up = Clock::now() + kFailureDeadline;
    while (std::filesystem::exists(socket_file) && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(socket_file));

    const std::vector<UniqueFd> queued = fill_accept_queue(folder);
    TimedStart later = later_start(folder, [&] { running.reset(); });

    ASSERT_TRUE(later.outcome) << later.outcome.error().text();
    EXPECT_TRUE(later.outcome->handed_over()) << "opened a second launcher";
    EXPECT_TRUE(later.outcome->unanswered());
    EXPECT_LT(later.took, kFewSeconds);
}

TEST(SilentInstance, AFrozenInstanceLetsALaterStartEndWithinSeconds) {
    testing::TempDir folder;
    LauncherProcess launcher(folder);
    ASSERT_EQ(launcher.next_report(), 'r');
    ASSERT_TRUE(launcher.freeze());

    const std::vector<UniqueFd> queued = fill_accept_queue(folder);
    TimedStart later = later_start(folder, [&] { launcher.kill(); });

    ASSERT_TRUE(later.outcome) << later.outcome.error().text();
    EXPECT_TRUE(later.outcome->handed_over()) << "opened a second launcher";
    EXPECT_TRUE(later.outcome->unanswered());
    EXPECT_LT(later.took, kFewSeconds);
}

TEST(SilentInstance, AnInstanceOutOfDescriptorsWaitsWithoutSpinningAndServesOnceTheyAreFree) {
    testing::TempDir folder;
    LauncherProcess launcher(folder, /*use_up_descriptors=*/true);
    ASSERT_EQ(launcher.next_report(), 'r');

    // A connection it cannot accept stays queued, and the socket readable.
    const std::vector<UniqueFd> queued = fill_accept_queue(folder);
    ASSERT_FALSE(queued.empty());
    const auto before = launcher.cpu_time();
    const auto burnt_before = thread_cpu_time();
    burn_cpu(std::chrono::milliseconds(400));
    const auto burnt = std::chrono::duration_cast<std::chrono::milliseconds>(thread_cpu_time() - burnt_before);
    const auto used = launcher.cpu_time() - before;
    // A spinning listener would have had about as much as this thread.
    EXPECT_LT(used, burnt / 4) << "the launcher used " << used.count() << " ms of CPU while this thread used "
                               << burnt.count() << " ms";

    TimedStart unanswered = later_start(folder, [&] { launcher.kill(); });
    ASSERT_TRUE(unanswered.outcome) << unanswered.outcome.error().text();
    EXPECT_TRUE(unanswered.outcome->handed_over()) << "opened a second launcher";
    EXPECT_TRUE(unanswered.outcome->unanswered());
    EXPECT_LT(unanswered.took, kFewSeconds);

    launcher.free_descriptors();
    TimedStart answered = later_start(folder, [&] { launcher.kill(); });
    ASSERT_TRUE(answered.outcome) << answered.outcome.error().text();
    EXPECT_TRUE(answered.outcome->handed_over());
    EXPECT_FALSE(answered.outcome->unanswered()) << answered.outcome->unanswered()->text();
    EXPECT_EQ(launcher.next_report(), 'h');
}

}  // namespace
}  // namespace vorlen::platform
