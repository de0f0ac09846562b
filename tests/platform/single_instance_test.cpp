#include "platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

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
    auto refused = SingleInstance::claim(options_in(folder), starts.callback());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "The running launcher did not accept the hand-over.");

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
