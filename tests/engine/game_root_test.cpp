/*
 * Tests for preparing and opening a game root. `prepare_game_root` creates the root with its
 * `versions`, `staging` and `downloads` folders and an `operation.lock` file, and returns a lock
 * that names the folder it was made in. The tests check that it refuses links, names the path in
 * permission errors, and shuts out a second process while the first holds the lock. Through the
 * `before_making` seam, they also check that it keeps working in the folder it holds when the path
 * is exchanged. Later tests cover `open_locked_root`, version folder names and `is_game_running`.
 */
#include "engine/game_root.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

#include "engine/engine_context.h"
#include "engine/path_safety.h"
#include "platform/detached_process.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// A valid version folder name: 64 lowercase hex digits, the shortest length `VersionDirName`
// accepts.
const std::string kDir64(64, 'a');

TEST(PrepareGameRoot, CreatesTheLayoutAndKeepsAnExistingLockFile) {
    testing::TempDir dir;
    const auto root = dir / "deep" / "library";
    {
        // The lock lives only inside this block, so it is gone before the second preparation below
        // runs on the same root.
        auto lock = prepare_game_root(root);
        ASSERT_TRUE(lock.ok()) << lock.error().text();
        EXPECT_TRUE(lock->held());
        for (const char* name : {"versions", "staging", "downloads"}) EXPECT_TRUE(fs::is_directory(root / name));
        EXPECT_TRUE(fs::is_regular_file(root / "operation.lock"));
    }
    // An existing lock file is opened as it is, not recreated or truncated, so its contents must
    // survive the next preparation.
    testing::write_file(root / "operation.lock", "left by someone");
    ASSERT_TRUE(prepare_game_root(root).ok());
    EXPECT_EQ(testing::read_file(root / "operation.lock"), "left by someone");
}

TEST(PrepareGameRoot, RefusesALinkBeforeCreatingAnything) {
    testing::TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // The link is in the root's parent path; refusing it before anything is made leaves the link's
    // target untouched.
    auto lock = prepare_game_root(dir / "link" / "library");
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().text(), kSymbolicLinkInPath);
    EXPECT_TRUE(fs::is_empty(dir / "real"));

    // A link planted in place of one of the root's folders is refused too.
    fs::create_directory(dir / "root");
    // A link in place of an expected root folder, pointing outside the root.
    fs::create_directory_symlink(dir / "real", dir / "root" / "staging");
    auto planted = prepare_game_root(dir / "root");
    ASSERT_FALSE(planted.ok());
    EXPECT_EQ(planted.error().text(), kSymbolicLinkInPath);
}

TEST(PrepareGameRoot, ReportsARootThatCannotBeCreated) {
    testing::TempDir dir;
    testing::write_file(dir / "file", "");
    auto lock = prepare_game_root(dir / "file" / "library");
    ASSERT_FALSE(lock.ok());
    // Error 20 arises because a regular file stands where a parent folder must be.
    EXPECT_EQ(lock.error().text(), std::string(kCannotCreateGameFolder) + ": " + (dir / "file" / "library").string() +
                                       ": Not a directory (os error 20)");
}

// Run as an unprivileged user, like every suite named "...Unprivileged":
// a root the player may not write (read-only, or another user's) is
// refused with the path the refusal is about, never the bare system text.
TEST(PrepareGameRootUnprivileged, PermissionErrorsNameThePath) {
    // The superuser bypasses permission bits, so none of these refusals would happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    testing::TempDir dir;
    const auto denied = ": Permission denied (os error 13)";
    const auto read_only = fs::perms(0555);
    struct Case {
        const char* what;
        fs::path root;
        fs::path locked;  // made read-only (or closed) for the case
        fs::perms perms;
        std::string text;
    };
    for (const char* name : {"versions", "staging", "downloads"}) fs::create_directories(dir / "laid-out" / name);
    fs::create_directories(dir / "closed");
    fs::create_directories(dir / "parent");
    fs::create_directories(dir / "lock");
    testing::write_file(dir / "lock" / "operation.lock", "");
    // Each case fails at the first entry it cannot make: a fresh read-only root fails at
    // `versions`, while a laid-out one only fails at the lock file.
    const Case cases[] = {
        {"a read-only root", dir / "fresh", dir / "fresh", read_only, (dir / "fresh" / "versions").string() + denied},
        {"a read-only root without its lock", dir / "laid-out", dir / "laid-out", read_only,
         (dir / "laid-out" / "operation.lock").string() + denied},
        {"a root that cannot be entered", dir / "closed", dir / "closed", fs::perms::none,
         (dir / "closed" / "versions").string() + denied},
        {"a lock file of another owner", dir / "lock", dir / "lock" / "operation.lock", fs::perms(0444),
         (dir / "lock" / "operation.lock").string() + denied},
        {"a root that cannot be made", dir / "parent" / "library", dir / "parent", read_only,
         std::string(kCannotCreateGameFolder) + ": " + (dir / "parent" / "library").string() + denied},
    };
    fs::create_directories(dir / "fresh");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = fs::status(c.locked).permissions();
        // Permissions are restored before any assertion, because a failed ASSERT returns at once
        // and would leave the temporary folder unremovable.
        fs::permissions(c.locked, c.perms);
        auto lock = prepare_game_root(c.root);
        fs::permissions(c.locked, before);
        ASSERT_FALSE(lock.ok());
        EXPECT_EQ(lock.error().text(), c.text);
    }
}

TEST(PrepareGameRoot, SecondLauncherOnTheSameRootIsRefusedUntilTheFirstEnds) {
    testing::TempDir dir;
    const auto root = dir / "library";
    // `ready` carries the child's 'y' or 'n' once it has tried the lock; `finish` keeps the child
    // holding the lock until the parent writes.
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);

    // The lock is taken in a separate process, so it must shut out other processes, not only other
    // threads. `_exit` skips the test framework's exit handlers in the child.
    pid_t first = ::fork();
    if (first == 0) {
        auto lock = prepare_game_root(root);
        char byte = lock.ok() ? 'y' : 'n';
        (void)::write(ready[1], &byte, 1);
        (void)::read(finish[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    // Error 11 means the lock attempt would have had to wait; it is refused rather than blocked,
    // so a second launcher fails at once.
    auto second = prepare_game_root(root);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(), kAnotherLauncherOperation);
    EXPECT_EQ(second.error().text(),
              std::string(kAnotherLauncherOperation) + ": Resource temporarily unavailable (os error 11)");

    (void)::write(finish[1], "x", 1);
    int status = 0;
    ::waitpid(first, &status, 0);
    for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);

    // Once `waitpid` has seen the child end, its lock is gone and the root can be prepared again.
    EXPECT_TRUE(prepare_game_root(root).ok());
}

// Another program may exchange a folder of the root's path at any moment,
// for a link to elsewhere or for another folder. The root is then made and
// laid out in the folder held before the exchange, nothing is made where the
// path leads by now, and the lock returned holds the very folder made.
TEST(PrepareGameRoot, WorksInTheFolderItHoldsWhenThePathIsExchanged) {
    enum class Exchange { for_a_link, for_another_folder };
    struct Case {
        const char* name;
        std::string moment;     // the entry about to be made, below the test's folder
        std::string exchanged;  // the folder exchanged at that moment
        Exchange by;
    };
    const std::string root_name = "games/library";
    const Case cases[] = {
        {"the parent before the root is made", root_name, "games", Exchange::for_a_link},
        {"the parent before the root is made", root_name, "games", Exchange::for_another_folder},
        {"the root before its folders are made", root_name + "/versions", root_name, Exchange::for_a_link},
        {"the root before its folders are made", root_name + "/staging", root_name, Exchange::for_another_folder},
        {"the root before its lock file", root_name + "/operation.lock", root_name, Exchange::for_a_link},
        {"the root before its lock file", root_name + "/operation.lock", root_name, Exchange::for_another_folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.by == Exchange::for_a_link ? ", for a link" : ", for another folder"));
        testing::TempDir dir;
        const auto root = dir / root_name;
        const auto exchanged = dir / c.exchanged;
        const auto held = dir / "held";
        const auto elsewhere = dir / "elsewhere";
        fs::create_directories(exchanged);
        fs::create_directories(elsewhere);
        bool done = false;
        PrepareRootSeams seams;
        // The seam is called with each entry's path just before it is made. `done` makes the
        // exchange happen exactly once, at the case's moment: the real folder moves to `held`, and
        // a link or an empty folder takes its name.
        seams.before_making = [&](const fs::path& next) {
            if (done || next != dir / c.moment) return;
            done = true;
            fs::rename(exchanged, held);
            if (c.by == Exchange::for_a_link) {
                fs::create_directory_symlink(elsewhere, exchanged);
            } else {
                fs::create_directory(exchanged);
            }
        };
        auto lock = prepare_game_root(root, seams);
        ASSERT_TRUE(done);
        EXPECT_TRUE(fs::is_empty(elsewhere));
        if (c.by == Exchange::for_another_folder) {
            EXPECT_TRUE(fs::is_empty(exchanged));
        }
        ASSERT_TRUE(lock.ok()) << lock.error().text();

        // This is where the root ended up. For example, exchanged `dir/games` with root
        // `dir/games/library` gives `held/library`; when the root itself was exchanged, the
        // relative part is "." and normalizing leaves `held`.
        const auto made = (held / root.lexically_relative(exchanged)).lexically_normal();
        for (const char* name : {"versions", "staging", "downloads"}) EXPECT_TRUE(fs::is_directory(made / name));
        struct stat locked {};
        struct stat lock_file {};
        // The same device and inode show that the lock's descriptor is the lock file inside the
        // held folder, not anything now at the path.
        ASSERT_EQ(::fstat(lock->fd(), &locked), 0);
        ASSERT_EQ(::stat((made / "operation.lock").c_str(), &lock_file), 0);
        EXPECT_EQ(std::pair(locked.st_dev, locked.st_ino), std::pair(lock_file.st_dev, lock_file.st_ino));
        // The folder handed to the job is the one made, by its path or not.
        auto versions = lock->folder().entry_info(root / "versions");
        struct stat made_versions {};
        // `entry_info` is given the root's path but resolves it inside the held folder, so it
        // matches `made/versions` even after the exchange.
        ASSERT_TRUE(versions.ok()) << versions.error().text();
        ASSERT_EQ(::stat((made / "versions").c_str(), &made_versions), 0);
        EXPECT_EQ(std::pair(versions->st_dev, versions->st_ino), std::pair(made_versions.st_dev, made_versions.st_ino));
    }
}

// A job works only in the folder whose lock it holds: a root replaced by
// another folder between the lock and the open is refused.
TEST(OpenLockedRoot, RefusesARootReplacedSinceTheLockWasTaken) {
    enum class Change { none, replaced_with_its_own_lock, replaced_without_a_lock };
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        {"the locked root", Change::none},
        {"another root with its own lock file", Change::replaced_with_its_own_lock},
        {"another folder without a lock file", Change::replaced_without_a_lock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto root = dir / "library";
        auto lock = prepare_game_root(root);
        ASSERT_TRUE(lock.ok()) << lock.error().text();
        if (c.change != Change::none) {
            // The locked root moves aside while the lock is still held, and a new folder takes its
            // path.
            fs::rename(root, dir / "locked");
            fs::create_directories(root / "versions");
            if (c.change == Change::replaced_with_its_own_lock) testing::write_file(root / "operation.lock", "");
        }
        auto opened = open_locked_root(root, *lock);
        // Only the untouched root opens. A lock file of its own does not make a replacement
        // acceptable.
        EXPECT_EQ(opened.ok(), c.change == Change::none);
        if (!opened) {
            EXPECT_EQ(opened.error().text(), std::string(kGameFolderUnavailable) + ": " + root.string());
        }
    }
}

TEST(VersionDirName, AcceptsOnlyLowerHexAndDashesOfTheRightLength) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Lengths from 64 to 110 are accepted, and a dash counts, as in 64 zeros plus "-1734567890123"
    // (79 characters). Lengths 63 and 111, uppercase, 'g', '/' and '.' are refused.
    const Case cases[] = {
        {std::string(64, 'f'), true},        {std::string(64, '0') + "-1734567890123", true},
        {std::string(110, 'a'), true},       {std::string(63, 'a'), false},
        {std::string(111, 'a'), false},      {std::string(63, 'a') + "A", false},
        {std::string(63, 'a') + "g", false}, {std::string(63, 'a') + "/", false},
        {std::string(63, 'a') + ".", false}, {"", false},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(is_version_dir_name(c.name), c.valid) << c.name;
        // Only valid names give a path, `root/versions/<name>/game`; invalid ones give
        // `kInvalidInstallationDirectory`.
        auto path = version_game_dir(dir.path(), c.name);
        if (c.valid) {
            ASSERT_TRUE(path.ok());
            EXPECT_EQ(*path, dir.path() / "versions" / c.name / "game");
        } else {
            ASSERT_FALSE(path.ok()) << c.name;
            EXPECT_EQ(path.error().text(), kInvalidInstallationDirectory);
        }
    }
}

TEST(VersionDirName, GameFolderBehindALinkIsRefused) {
    testing::TempDir dir;
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "versions");
    // The version folder itself is a link leading out of `versions`.
    fs::create_directory_symlink(dir / "elsewhere", dir / "versions" / kDir64);
    auto path = version_game_dir(dir.path(), kDir64);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().text(), kSymbolicLinkInPath);
}

// Starts a copy of sleep from `folder` and returns its process id.
pid_t start_game_copy(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file("/bin/sleep", folder / "MaravelVorlen");
    auto pid = platform::spawn_detached(folder / "MaravelVorlen", {"30"}, folder);
    EXPECT_TRUE(pid.ok());
    return pid.ok() ? *pid : -1;
}

void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    platform::wait_for_exit(pid);
}

TEST(GameRunning, CountsAnyProcessStartedFromUnderVersions) {
    testing::TempDir dir;
    const auto root = dir / "library";
    // A missing `versions` folder reads as no game running, not as an error.
    EXPECT_FALSE(is_game_running(root));  // no versions folder

    fs::create_directories(root / "versions");
    EXPECT_FALSE(is_game_running(root));

    // `versions-old` shares the text prefix of `versions` but is a different folder, so a process
    // there is not counted.
    pid_t sibling = start_game_copy(root / "versions-old" / kDir64 / "game");
    EXPECT_FALSE(is_game_running(root));

    pid_t game = start_game_copy(root / "versions" / (std::string(64, 'b') + "-7") / "game");
    EXPECT_TRUE(is_game_running(root));
    // Reached through a link to the root, the same game is found.
    fs::create_directory_symlink(root, dir / "root-link");
    EXPECT_TRUE(is_game_running(dir / "root-link"));

    stop(game);
    // Only processes under `versions` count, so the sibling still running does not keep this true.
    EXPECT_FALSE(is_game_running(root));
    stop(sibling);
}

}  // namespace
}  // namespace vorlen
