// A game folder moved or replaced while a job holds it: the job reads the
// folder it locked and opened, never whatever the root's path leads to by
// now. What it keeps, prunes, links, reports and journals is decided there.

#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/game_layout.h"
#include "engine/install_job.h"
#include "engine/install_state.h"
#include "support/immutable_file.h"
#include "support/random_bytes.h"
#include "support/recording_event_sink.h"
#include "support/served_release.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::read_file;

constexpr std::uint64_t kChunk = 16384;

std::map<std::string, std::string> first_files() {
    return {{"data/world.pak", testing::random_bytes(6 * kChunk, 1)},
            {"data/text.txt", std::string(3 * kChunk, 'v')},
            {"readme.txt", "welcome"}};
}

// The update: one chunk of the large file changes.
std::map<std::string, std::string> second_files() {
    auto files = first_files();
    files["data/world.pak"].replace(2 * kChunk, 10, "0123456789");
    return files;
}

void expect_game(const fs::path& game, const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) EXPECT_EQ(read_file(game / path), content) << path;
}

using Inode = std::pair<dev_t, ino_t>;

std::set<Inode> file_inodes(const fs::path& folder) {
    std::set<Inode> inodes;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            inodes.emplace(info.st_dev, info.st_ino);
    }
    return inodes;
}

class HeldRoot : public ::testing::Test {
protected:
    // A fresh root with the first release installed; the second is then
    // the one served.
    void install_first() {
        for (const fs::path& folder : {root(), held()}) fs::remove_all(folder);
        release_.publish(first_files(), 1, [](auto& o) { o.chunk_size = kChunk; });
        auto installed = update();
        ASSERT_TRUE(installed) << installed.error().text();
        release_.publish(second_files(), 2, [](auto& o) { o.chunk_size = kChunk; });
        release_.server().clear_requests();
    }

    Expected<Status> update(const InstallSeams& seams = {}) {
        testing::RecordingEventSink events;
        return run_install(context_, events, seams);
    }

    [[nodiscard]] const fs::path& root() const { return release_.root(); }
    // Where the root's folder goes when it is moved away.
    [[nodiscard]] fs::path held() const { return root().parent_path() / "held-root"; }

    testing::ServedRelease release_{first_files(), 1, kChunk};
    EngineContext context_ = release_.context();
};

// The player moves the game folder while the release is on its way, and may
// make a new, empty one under the old name. The job goes on in the folder it
// holds: its installed version is kept when the update fails or is refused,
// and reused when it finishes; the state found at the path neither prunes
// nor lets an older release in.
TEST_F(HeldRoot, ARootMovedOnceLockedKeepsItsInstalledVersion) {
    enum class Left { nothing, empty_folder };
    enum class Update { fails, finishes, older };
    struct Case {
        const char* name;
        Left left;
        Update update;
    };
    const Case cases[] = {
        {"moved away, the update fails", Left::nothing, Update::fails},
        {"moved away, the update finishes", Left::nothing, Update::finishes},
        {"moved away, an older release offered", Left::nothing, Update::older},
        {"replaced by an empty folder, the update fails", Left::empty_folder, Update::fails},
        {"replaced by an empty folder, the update finishes", Left::empty_folder, Update::finishes},
        {"replaced by an empty folder, an older release offered", Left::empty_folder, Update::older},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install_first();
        if (c.update == Update::older) {
            ASSERT_TRUE(update());
            release_.publish(first_files(), 1, [](auto& o) { o.chunk_size = kChunk; });
        }
        const auto before = load_state(root());
        ASSERT_TRUE(before && before->current);
        const auto installed_files = c.update == Update::older ? second_files() : first_files();
        if (c.update == Update::fails)
            release_.server().set_standing_fault(Fault{.path_prefix = "/chunks/", .status = 500});
        release_.server().clear_requests();
        const InstallSeams seams{.after_lock = [&] {
            fs::rename(root(), held());
            if (c.left == Left::empty_folder) fs::create_directory(root());
        }};
        auto updated = update(seams);
        release_.server().clear_faults();

        auto after = load_state(held());
        ASSERT_TRUE(after && after->current) << (after ? "nothing installed" : after.error().text());
        if (c.update == Update::finishes) {
            ASSERT_TRUE(updated) << updated.error().text();
            EXPECT_EQ(updated->installed, "1.0.2");
            EXPECT_EQ(after->current->version, "1.0.2");
            expect_game(held() / kVersionsDirName / after->current->directory / kGameDirName, second_files());
            // Everything else came from the installed version.
            EXPECT_EQ(release_.server().request_count("/chunks/"), 1u);
        } else {
            ASSERT_FALSE(updated);
            if (c.update == Update::older) {
                EXPECT_EQ(updated.error().text(),
                          "The server offered an older release. Update refused; your installed game is unchanged.");
            }
            EXPECT_EQ(*after, *before);
            expect_game(held() / kVersionsDirName / before->current->directory / kGameDirName, installed_files);
        }
        if (c.left == Left::nothing) {
            EXPECT_FALSE(fs::exists(root()));
        } else {
            EXPECT_TRUE(fs::is_empty(root()));
        }
    }
}

// The root replaced mid-job by a copy of itself, the same version folders
// and all: none of the copy's files becomes a file of the new version, the
// answer is the state of the folder installed into, and the journal line
// of the job (here: a link refused, so a file is copied) lands there too.
TEST_F(HeldRoot, ARootReplacedByACopyLendsTheJobNothing) {
    {
        testing::TempDir probe_dir;
        testing::write_file(probe_dir / "probe", "x");
        const testing::ImmutableFile probe(probe_dir / "probe");
        if (!probe.marked()) GTEST_SKIP() << probe.reason();
    }
    install_first();
    const auto installed = load_state(root());
    ASSERT_TRUE(installed && installed->current);
    std::optional<testing::ImmutableFile> unlinkable;
    const InstallSeams seams{.after_lock = [&] {
        fs::rename(root(), held());
        // The kernel refuses links to an immutable file.
        unlinkable.emplace(held() / kVersionsDirName / installed->current->directory / kGameDirName / "readme.txt");
        fs::copy(held(), root(), fs::copy_options::recursive);
    }};
    auto updated = update(seams);
    ASSERT_TRUE(updated) << updated.error().text();
    ASSERT_TRUE(unlinkable && unlinkable->marked());

    EXPECT_EQ(updated->installed, "1.0.2");
    auto held_state = load_state(held());
    ASSERT_TRUE(held_state && held_state->current);
    EXPECT_EQ(held_state->current->version, "1.0.2");
    expect_game(held() / kVersionsDirName / held_state->current->directory / kGameDirName, second_files());
    auto copy_state = load_state(root());
    ASSERT_TRUE(copy_state && copy_state->current);
    EXPECT_EQ(copy_state->current->version, "1.0.1");

    const std::set<Inode> copy_files = file_inodes(root());
    for (const auto& entry : fs::recursive_directory_iterator(held())) {
        struct stat info {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0) << entry.path();
        if (S_ISREG(info.st_mode)) {
            EXPECT_FALSE(copy_files.contains({info.st_dev, info.st_ino})) << entry.path() << " is a file of the copy";
        }
    }

    EXPECT_NE(read_file(held() / kJournalName).find("Shared game files are copied instead of linked"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(root() / kJournalName));
}

}  // namespace
}  // namespace vorlen
