/*
 * Drives the install job end to end against a locally served, signed release and checks the game
 * files, the progress events, the chunk requests the server saw and the saved state. The
 * InstallJob fixture publishes three files cut into 16 KiB chunks, and each install() call runs
 * run_install with a fresh event sink, so event checks see only the latest run. InstallSeams hooks
 * stand in for the free-space probe, folder flushes and the moment before the version switch,
 * letting cases inject refusals or change the root mid-job. Further cases call prune_install_root
 * directly with a chosen state, and check the wording of the free-space message.
 */
#include "engine/install_job.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "engine/chunk_transfer.h"
#include "engine/file_assembly.h"
#include "engine/game_layout.h"
#include "engine/game_root.h"
#include "engine/install_prune.h"
#include "engine/install_state.h"
#include "engine/installed_verification.h"
#include "engine/path_safety.h"
#include "platform/file_sync.h"
#include "support/fuse_mount.h"
#include "support/random_bytes.h"
#include "support/recording_event_sink.h"
#include "support/served_release.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::read_file;
using testing::RecordingEventSink;
using testing::ServedRelease;
using testing::write_file;

// Chunk size used for every publish; file contents are whole multiples of it, so chunk boundaries
// fall at known offsets, e.g. world.pak's 6 * 16384 bytes make exactly six chunks.
constexpr std::uint64_t kChunk = 16384;

using testing::random_bytes;

// Names in a folder, sorted as std::sort orders them.
std::vector<std::string> sorted(std::vector<std::string> names) {
    // Sorting lets expected name lists be compared with entries(), which returns names in the same
    // order.
    std::sort(names.begin(), names.end());
    return names;
}

// Lists the names directly inside `dir`, sorted; the error_code overload leaves the iterator at
// its end on failure, so a missing folder gives an empty list instead of throwing.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Exchanges `folder` for a link to `target` in one step, as another
// program's rename would.
void swap_for_link(const fs::path& folder, const fs::path& target) {
    // The link is made beside the folder, then RENAME_EXCHANGE swaps the two names atomically:
    // afterwards `folder` is the link to `target` and the real folder sits at "<folder>-link".
    const fs::path link = folder.string() + "-link";
    fs::create_directory_symlink(target, link);
    // RENAME_EXCHANGE is Linux-only; any failure throws with errno, so a case never goes on with
    // the swap not done.
    if (::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0)
        throw std::system_error(errno, std::generic_category(), "swap " + folder.string());
}

// Every file below `dir`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> files;
    // Directories themselves are skipped, so a tree holding only empty folders yields an empty
    // list; a missing `dir` throws.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Linear search by manifest path; throwing makes a case that names a file the manifest lacks fail
// at once instead of reading a bad reference.
const GameFile& file_named(const Manifest& m, const std::string& path) {
    for (const auto& f : m.files)
        if (f.path == path) return f;
    throw std::runtime_error("no file " + path);
}

// Folder names of the version shape seen below (64 characters, a dash, a sequence), so clean-up
// treats them as its own versions, unlike "backup".
const std::string kVersionA = std::string(64, 'a') + "-1";
const std::string kVersionB = std::string(64, 'b') + "-2";

// A game of a few files over several chunks, served with its root.
class InstallJob : public ::testing::Test {
protected:
    // world.pak is random and spans six chunks, text.txt is three identical chunks that share one
    // stored chunk, and readme.txt fits in one small chunk.
    std::map<std::string, std::string> first_files() const {
        return {{"data/world.pak", random_bytes(6 * kChunk, 1)},
                {"data/text.txt", std::string(3 * kChunk, 'v')},
                {"readme.txt", "welcome"}};
    }

    // A new sink per call keeps last_event() and payloads() limited to this run; the job works on
    // context_, whose root is the served release's root.
    Expected<Status> install(const InstallSeams& seams = {}) {
        events_ = std::make_unique<RecordingEventSink>();
        return run_install(context_, *events_, seams);
    }

    // A failed load is flagged by EXPECT and yields an empty state, so the caller carries on and
    // reports its own checks too.
    InstallState state() const {
        auto s = load_state(release_.root());
        EXPECT_TRUE(s) << s.error().text();
        return s ? *s : InstallState{};
    }
    // Needs a recorded current version; with none, `current` is an empty optional and
    // dereferencing it is undefined.
    fs::path current_game() const { return release_.root() / "versions" / state().current->directory / "game"; }

    // Needs at least one recorded progress event from the latest install.
    testing::RecordedProgress last_event() const { return events_->progress().back(); }
    // Counts only chunk downloads since the server's requests were last cleared, leaving out
    // manifest and other fetches.
    std::size_t chunk_requests() { return release_.server().request_count("/chunks/"); }

    // Need of a release: its files plus its distinct chunks.
    std::uint64_t need() const {
        // Space for the assembled files plus the chunk store, each distinct chunk once: text.txt
        // counts 3 * 16384 in total_bytes but a single 16384-byte chunk here.
        const auto& m = release_.built().manifest;
        std::uint64_t n = m.total_bytes;
        for (const Chunk* c : unique_chunks(m.files)) n += c->size;
        return n;
    }

    // Declared before context_ because members initialise in declaration order and context_ is
    // built from release_; events_ stays null until the first install().
    ServedRelease release_{first_files(), 1, kChunk};
    EngineContext context_ = release_.context();
    std::unique_ptr<RecordingEventSink> events_;
};

TEST_F(InstallJob, InstallThenUpdateFetchesOnlyChangedChunksAndRepairFetchesNothing) {
    auto status = install();
    ASSERT_TRUE(status) << status.error().text();
    // The fixture published sequence 1, which the job reports as version 1.0.1.
    EXPECT_EQ(status->installed, "1.0.1");
    const auto& first = release_.built().manifest;
    for (const auto& [path, content] : first_files()) EXPECT_EQ(read_file(current_game() / path), content) << path;
    EXPECT_TRUE(verify_installation(context_, state().current->directory));

    // The event stream: checking first, installing, then complete.
    const auto payloads = events_->payloads();
    EXPECT_EQ(payloads.front(),
              "{\"phase\":\"checking\",\"completed\":0,\"total\":0,\"downloaded\":0,\"reused\":0,"
              "\"message\":\"Checking the signed release\u2026\"}");
    EXPECT_EQ(events_->progress()[1].progress.phase, "installing");
    const auto done = last_event().progress;
    EXPECT_EQ(done.phase, "complete");
    EXPECT_EQ(done.message, "Verified and ready to play.");
    EXPECT_EQ(done.completed, first.total_bytes);
    EXPECT_EQ(done.total, first.total_bytes);
    const auto first_chunks = unique_chunks(first.files);
    // One request per distinct chunk shows that identical chunks are downloaded once, not once per
    // use.
    EXPECT_EQ(chunk_requests(), first_chunks.size());
    // The text file's three identical chunks are one chunk, written thrice.
    EXPECT_EQ(done.reused, 2 * kChunk);
    // A successful install leaves the chunk store empty.
    EXPECT_TRUE(entries(release_.root() / "downloads").empty());

    // An update that changes one chunk of the large file.
    auto files = first_files();
    // The 10 changed bytes at offset 2 * 16384 lie wholly inside chunk index 2, so only that
    // chunk's hash changes.
    files["data/world.pak"].replace(2 * kChunk, 10, "0123456789");
    // The same chunk size keeps the boundaries of the first release; with another size every chunk
    // would differ and all would be fetched.
    release_.publish(files, 2, [](auto& o) { o.chunk_size = kChunk; });
    release_.server().clear_requests();
    const std::string old_dir = state().current->directory;
    status = install();
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(status->installed, "1.0.2");
    const auto& second = release_.built().manifest;
    const Chunk& changed = file_named(second, "data/world.pak").chunks[2];
    const auto requests = release_.server().requests();
    std::vector<std::string> chunk_paths;
    for (const auto& r : requests)
        if (r.path.starts_with("/chunks/")) chunk_paths.push_back(r.path);
    EXPECT_EQ(chunk_paths, std::vector<std::string>{"/chunks/" + changed.download_sha256});
    // downloaded counts transfer bytes (download_size), while reused counts the assembled bytes
    // taken from the old version: here every byte but the changed chunk's.
    EXPECT_EQ(last_event().progress.downloaded, changed.download_size);
    EXPECT_EQ(last_event().progress.reused, second.total_bytes - changed.size);
    EXPECT_EQ(read_file(current_game() / "data/world.pak"), files["data/world.pak"]);
    // The former version and the chunk store are gone; nothing records a previous version.
    EXPECT_EQ(entries(release_.root() / "versions"), std::vector<std::string>{state().current->directory});
    EXPECT_FALSE(fs::exists(release_.root() / "versions" / old_dir));
    EXPECT_TRUE(entries(release_.root() / "downloads").empty());
    EXPECT_EQ(read_file(release_.root() / "state.json").find("previous"), std::string::npos);
    // The state remembers the highest sequence installed, here the update's 2.
    EXPECT_EQ(state().highest_sequence, 2u);

    // Repair of the intact installation: no chunk transferred, a new folder
    // with the same checksum part.
    release_.server().clear_requests();
    const std::string before = state().current->directory;
    status = install();
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(chunk_requests(), 0u);
    EXPECT_EQ(last_event().progress.downloaded, 0u);
    EXPECT_EQ(last_event().progress.reused, second.total_bytes);
    const std::string after = state().current->directory;
    // Repair always writes a new version folder rather than reusing the current one.
    EXPECT_NE(after, before);
    // The first 65 characters, the 64-character checksum and its dash, are the same for both
    // folders; only the part after them differs.
    EXPECT_EQ(after.substr(0, 65), before.substr(0, 65));
    // That checksum part is the SHA-256 of the signed envelope's payload.
    EXPECT_EQ(after.substr(0, 64), sha256_hex(release_.built().envelope.payload));
}

TEST_F(InstallJob, RepairFetchesOnlyTheDamagedChunk) {
    ASSERT_TRUE(install());
    const auto& m = release_.built().manifest;
    const auto world = current_game() / "data/world.pak";
    auto content = read_file(world);
    // Offset 4 * 16384 + 7 lies inside chunk index 4; XOR with 0x55 always changes the byte.
    content[4 * kChunk + 7] ^= 0x55;
    write_file(world, content);
    auto damaged = verify_installation(context_, state().current->directory);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().text(), "A game file is missing or damaged: data/world.pak. Use Repair files.");

    release_.server().clear_requests();
    ASSERT_TRUE(install());
    // Exactly one chunk download, and the one below pins it to the damaged chunk 4, so intact
    // chunks come from the installed copy.
    EXPECT_EQ(release_.server().request_count("/chunks/"), 1u);
    EXPECT_EQ(release_.server().request_count("/chunks/" + file_named(m, "data/world.pak").chunks[4].download_sha256),
              1u);
    EXPECT_TRUE(verify_installation(context_, state().current->directory));
}

// A power cut must never leave the state naming a folder that is not on
// disk: every folder of the new version, `versions` and `staging` are
// flushed before the state is saved, and a failed flush keeps the state.
TEST_F(InstallJob, NewVersionFoldersAreFlushedBeforeTheStateNamesThem) {
    const auto root = release_.root();
    // One record per flush request, with the state file as it stood at that moment.
    struct Flush {
        fs::path folder;
        std::string state;  // state.json as the flush found it
    };
    std::vector<Flush> flushes;
    std::optional<fs::path> refuse;
    // Records every folder flush the job asks for, and fails with EIO for the folder in `refuse`
    // to show the job stops before saving state.
    const InstallSeams seams{.sync_folder = [&](const fs::path& folder) -> Expected<void> {
        flushes.push_back({folder, read_file(root / kStateFileName)});
        if (folder == refuse) return Error::from_os(EIO);
        return platform::sync_directory(folder);
    }};

    ASSERT_TRUE(install(seams));
    auto files = first_files();
    // A file two folders deep makes the new version hold nested folders, each of which must be
    // flushed.
    files["maps/deep/level.bin"] = "level";
    release_.publish(files, 2);
    // Only the update's flushes are checked.
    flushes.clear();
    ASSERT_TRUE(install(seams));

    const std::string directory = state().current->directory;
    const auto version = root / "versions" / directory;
    // Each of these folders must have been flushed at least once; the order of the list is not
    // checked.
    const std::vector<fs::path> expected = {version / "game/maps/deep", version / "game/maps", version / "game/data",
                                            version / "game/bin",       version / "game",      version,
                                            root / "versions",          root / "staging"};
    for (const fs::path& folder : expected) {
        auto flush = std::find_if(flushes.begin(), flushes.end(), [&](const Flush& f) { return f.folder == folder; });
        ASSERT_NE(flush, flushes.end()) << folder;
        // When the folder was flushed, the state file did not yet name the new version, so the
        // flush came before the save.
        EXPECT_EQ(flush->state.find(directory), std::string::npos) << folder;
    }

    // Should `versions` not flush, the state keeps naming the version before.
    files["late.txt"] = "late";
    release_.publish(files, 3);
    // Refusing the `versions` flush must surface EIO and leave the state naming the earlier
    // version.
    refuse = root / "versions";
    auto failed = install(seams);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().os_code(), EIO);
    EXPECT_EQ(state().current->directory, directory);
}

// Another program may change the root just as the staged version moves into
// `versions`. The version never lands outside the root, a refused switch
// leaves no staging folder behind, and a root replaced by another folder
// gets nothing of the job, which ends in the folder it opened.
TEST_F(InstallJob, TheRootChangedAtTheSwitchNeverTakesTheVersionElsewhere) {
    // Two changes, run in turn by the before_switch seam just before the staged version is moved
    // into `versions`.
    enum class Change { versions_to_link, root_replaced };
    struct Case {
        const char* name;
        Change change;
        bool succeeds;
    };
    const Case cases[] = {
        {"versions swapped for a link", Change::versions_to_link, false},
        {"the root replaced by another folder", Change::root_replaced, true},
    };
    const fs::path root = release_.root();
    const fs::path outside = root.parent_path() / "outside";
    const fs::path opened = root.parent_path() / "opened-root";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing: the root, the outside folder and any earlier renamed root
        // are removed.
        for (const fs::path& folder : {root, outside, opened}) fs::remove_all(folder);
        fs::create_directories(outside);
        // `versions_to_link` makes `versions` lead outside the root; `root_replaced` renames the
        // whole root away and builds an empty skeleton at its old path.
        const InstallSeams seams{.before_switch = [&] {
            switch (c.change) {
                case Change::versions_to_link: swap_for_link(root / "versions", outside); break;
                case Change::root_replaced:
                    fs::rename(root, opened);
                    for (const char* name : {"versions", "staging", "downloads"}) fs::create_directories(root / name);
                    break;
            }
        }};
        auto installed = install(seams);
        EXPECT_EQ(installed.ok(), c.succeeds) << (installed ? "" : installed.error().text());
        // In both cases the folder outside the root receives nothing.
        EXPECT_TRUE(fs::is_empty(outside));
        if (c.change == Change::versions_to_link) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error().message(), kCouldNotFinishInstallation);
            EXPECT_NE(
                installed.error().text().find(std::string(kSymbolicLinkInPath) + ": " + (root / "versions").string()),
                std::string::npos)
                << installed.error().text();
            // This is the first install, so a refused switch leaves no state file and an empty
            // staging folder.
            EXPECT_TRUE(fs::is_empty(root / "staging"));
            EXPECT_FALSE(fs::exists(root / kStateFileName));
        } else {
            // The job finished inside the root folder it opened, now named `opened`, so the state
            // and game files are found there.
            auto state = load_state(opened);
            ASSERT_TRUE(state && state->current);
            const fs::path game = opened / "versions" / state->current->directory / "game";
            for (const auto& [path, content] : first_files()) EXPECT_EQ(read_file(game / path), content) << path;
            EXPECT_TRUE(fs::is_empty(opened / "staging"));
            // The new folder at the old root path holds no files; only the empty skeleton folders
            // made by the seam remain.
            EXPECT_EQ(files_below(root), std::vector<std::string>{});
        }
    }
}

TEST_F(InstallJob, PauseDuringAThrottledDownloadThenResumeFetchesOnlyTheRest) {
    const auto& m = release_.built().manifest;
    const Chunk& slow = file_named(m, "data/world.pak").chunks[5];
    // At 2000 bytes a second this chunk is still downloading when the pause lands, while the
    // others complete quickly.
    release_.server().set_standing_fault(
        Fault{.path_prefix = "/chunks/" + slow.download_sha256, .bytes_per_second = 2000});
    // Where the partial transfer of the slow chunk is kept between runs.
    const auto part = chunk_part_path(release_.root(), slow);
    const auto pending = unique_chunks(m.files);
    std::atomic<bool> finished{false};
    std::thread pauser([&] {
        // Pause once every other chunk is stored and the slow one has begun.
        while (!finished.load()) {
            std::error_code ec;
            std::size_t stored = 0;  // finished store files, not temporary or partial ones
            // Finished store files have a bare 64-character name; part and temporary files have
            // longer or shorter names and are not counted.
            for (const auto& name : entries(release_.root() / "downloads")) stored += name.size() == 64;
            // Pause once every chunk but the slow one is stored and the slow one's part file has
            // bytes in it.
            if (stored == pending.size() - 1 && fs::file_size(part, ec) > 0 && !ec) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // If the install already returned, the flag stays clear so later runs are not paused.
        if (!finished.load()) context_.paused->store(true);
    });
    auto paused = install();
    // Also ends the polling loop when the install returns before the pause condition was met.
    finished.store(true);
    pauser.join();
    ASSERT_FALSE(paused);
    EXPECT_EQ(paused.error().text(), kDownloadPaused);
    EXPECT_FALSE(state().current.has_value());
    EXPECT_TRUE(entries(release_.root() / "staging").empty());
    // The part file survives the pause with fewer bytes than the whole transfer, so the resume
    // must continue it.
    const auto kept = fs::file_size(part);
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, slow.download_size);

    release_.server().clear_faults();
    release_.server().clear_requests();
    context_.paused->store(false);
    auto resumed = install();
    ASSERT_TRUE(resumed) << resumed.error().text();
    std::vector<testing::RecordedRequest> chunk_requests_seen;
    for (const auto& r : release_.server().requests())
        if (r.path.starts_with("/chunks/")) chunk_requests_seen.push_back(r);
    ASSERT_EQ(chunk_requests_seen.size(), 1u);
    EXPECT_EQ(chunk_requests_seen[0].path, "/chunks/" + slow.download_sha256);
    // The resumed request asks only for the bytes past the kept part, by a Range header starting
    // at its length.
    EXPECT_EQ(chunk_requests_seen[0].header("Range"), "bytes=" + std::to_string(kept) + "-");
    // Progress counts only the bytes fetched this run, and reused covers every file byte outside
    // the slow chunk.
    EXPECT_EQ(last_event().progress.downloaded, slow.download_size - kept);
    EXPECT_EQ(last_event().progress.reused, m.total_bytes - slow.size);
    EXPECT_TRUE(verify_installation(context_, state().current->directory));
}

TEST_F(InstallJob, CleanUpRemovesLeftoversAndKeepsForeignNames) {
    ASSERT_TRUE(install());
    const auto root = release_.root();
    const std::string current = state().current->directory;
    // What crashed or stopped jobs leave, and what others put there.
    fs::create_directories(root / "staging" / "install-Ab12Cd" / "game");
    fs::create_directories(root / "staging" / "keep-me");
    // An unrecorded version-shaped folder, next to a foreign "backup" that must survive.
    fs::create_directories(root / "versions" / kVersionA / "game");
    fs::create_directories(root / "versions" / "backup");
    // A part file under a 64-character chunk name, and a foreign note in the chunk store.
    write_file(root / "downloads" / (std::string(64, 'c') + ".part"), "x");
    write_file(root / "downloads" / "notes.txt", "mine");

    // An install that stops after its clean-up (a failed free-space check)
    // has removed the stale staging folder and the unrecorded version, but
    // keeps the chunk store.
    auto refused = install({.free_space = [](const fs::path&) -> Expected<std::uint64_t> { return 0; }});
    ASSERT_FALSE(refused);
    EXPECT_EQ(entries(root / "staging"), std::vector<std::string>{"keep-me"});
    EXPECT_EQ(entries(root / "versions"), sorted({"backup", current}));
    // The refused job kept the part file, so a later run could still resume it.
    EXPECT_EQ(entries(root / "downloads"), (std::vector<std::string>{std::string(64, 'c') + ".part", "notes.txt"}));

    ASSERT_TRUE(install());
    // After a successful install, the chunk store loses its part file but keeps the foreign note.
    EXPECT_EQ(entries(root / "downloads"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(entries(root / "versions"), sorted({"backup", state().current->directory}));
}

// Entries at chunk store names that no job can use are removed, as
// themselves, before the job starts: one stray entry must not fail every
// install to come, and nothing it leads to is touched.
TEST_F(InstallJob, TheChunkStoreIsClearedOfEntriesNoJobCanUse) {
    const auto root = release_.root();
    const Chunk& chunk = file_named(release_.built().manifest, "data/world.pak").chunks.at(1);
    const fs::path part = chunk_part_path(root, chunk);
    const fs::path store = chunk_store_path(root, chunk);
    const fs::path outside = root.parent_path() / "outside.bin";
    enum class Plant { dangling_link, link_to_a_file, named_pipe, socket, folder, part_with_two_names };
    struct Case {
        const char* name;
        Plant plant;
        fs::path at;
    };
    const Case cases[] = {
        {"a dangling link at a store name", Plant::dangling_link, store},
        {"a dangling link at a part name", Plant::dangling_link, part},
        {"a link to a file at a part name", Plant::link_to_a_file, part},
        {"a named pipe at a part name", Plant::named_pipe, part},
        {"a socket at a part name", Plant::socket, part},
        {"a folder at a store name", Plant::folder, store},
        {"a part file with a second name", Plant::part_with_two_names, part},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh root per case, so an entry planted for one case cannot affect the next.
        fs::remove_all(root);
        write_file(outside, std::string(100, 'o'));
        fs::create_directories(root / "downloads");
        switch (c.plant) {
            // The link leads to a path that never exists.
            case Plant::dangling_link: fs::create_symlink(root / "nowhere", c.at); break;
            case Plant::link_to_a_file: fs::create_symlink(outside, c.at); break;
            case Plant::named_pipe: ASSERT_EQ(::mkfifo(c.at.c_str(), 0644), 0); break;
            case Plant::socket: ASSERT_EQ(::mknod(c.at.c_str(), S_IFSOCK | 0644, 0), 0); break;
            case Plant::folder:
                // A folder where a store file belongs, holding a link outside, so removal must not
                // follow the link.
                fs::create_directories(c.at);
                fs::create_symlink(outside, c.at / "inside-link");
                break;
            // A hard link gives the outside file a second name at the part path; writing into it
            // would change the outside file.
            case Plant::part_with_two_names: fs::create_hard_link(outside, c.at); break;
        }
        auto installed = install();
        ASSERT_TRUE(installed) << installed.error().text();
        EXPECT_EQ(read_file(current_game() / "data/world.pak"), first_files().at("data/world.pak"));
        // The outside file keeps its content and, with a link count of 1, lost its second name
        // rather than being written through it.
        EXPECT_EQ(read_file(outside), std::string(100, 'o'));
        EXPECT_EQ(fs::hard_link_count(outside), 1u);
    }
}

TEST(PruneInstallRoot, KeepsRecordedVersionsAndTouchesDownloadsOnlyWhenAsked) {
    testing::TempDir dir;
    const auto root = dir.path();
    // Two recorded versions, one unrecorded version-shaped folder and a foreign folder.
    for (const auto& name : {kVersionA, kVersionB, std::string(64, 'c') + "-3", std::string("backup")})
        fs::create_directories(root / "versions" / name / "game");
    fs::create_directories(root / "downloads");
    // A lowercase 64-character name is taken as a stored chunk; the uppercase one below is not.
    write_file(root / "downloads" / std::string(64, 'd'), "chunk");
    write_file(root / "downloads" / (std::string(64, 'D')), "upper case is not ours");
    InstallState state;
    state.current = Installed{kVersionA, "1", 1};
    state.previous = Installed{kVersionB, "2", 2};

    auto folder = RootFolder::open(root);
    ASSERT_TRUE(folder);
    // With the chunk store left alone, only the unrecorded "ccc…-3" version goes; both files in
    // downloads remain.
    prune_install_root(*folder, state, false);
    EXPECT_EQ(entries(root / "versions"), sorted({kVersionA, kVersionB, "backup"}));
    EXPECT_EQ(entries(root / "downloads").size(), 2u);

    // Asked to clear the chunk store, prune removes the lowercase chunk and keeps the uppercase
    // name.
    prune_install_root(*folder, state, true);
    EXPECT_EQ(entries(root / "downloads"), std::vector<std::string>{std::string(64, 'D')});
}

TEST(PruneInstallRoot, RemovesOnlyTheTemporaryFilesOfInterruptedWriters) {
    testing::TempDir dir;
    const auto root = dir.path();
    fs::create_directories(root / "downloads");
    fs::create_directories(root / "versions");
    // Left by a chunk store or a state save that was killed mid-write.
    const std::vector<std::string> leftovers = {".tmpAb12Cd", ".tmp000000", ".tmpZZZZZZ"};
    // Names no writer of ours makes, and a folder, which none leaves.
    const std::vector<std::string> foreign = {".tmpAb12C", ".tmpAb12Cd7", ".tmp-b12Cd", "x.tmpAb12Cd", ".TMPAb12Cd"};
    for (const fs::path& folder : {root, root / "downloads"}) {
        for (const auto& name : leftovers) write_file(folder / name, "half");
        for (const auto& name : foreign) write_file(folder / name, "mine");
        // A folder with a temporary-looking name, which must be kept.
        fs::create_directories(folder / ".tmpFolder");
    }

    // Also when the chunk store itself is kept for a later resume.
    auto folder = RootFolder::open(root);
    ASSERT_TRUE(folder);
    // An empty state and no chunk store clearing, yet writer leftovers go from both the root and
    // downloads.
    prune_install_root(*folder, InstallState{}, false);
    std::vector<std::string> kept = foreign;
    kept.push_back(".tmpFolder");
    EXPECT_EQ(entries(root / "downloads"), sorted(kept));
    kept.push_back("downloads");
    kept.push_back("versions");
    // The root keeps the foreign names and folder plus its downloads and versions folders.
    EXPECT_EQ(entries(root), sorted(kept));
}

// A folder of the root exchanged for a link to another folder just before
// the clean-up removes an entry of it: nothing in that other folder is
// removed, whatever its names.
TEST(PruneInstallRoot, AFolderSwappedForALinkMidCleanUpLosesNothingOutside) {
    const std::string temporary = ".tmpAb12Cd";
    const std::string chunk = std::string(64, 'd');
    struct Case {
        const char* name;
        const char* folder;
        std::string entry;
        bool downloads;
    };
    // The flag asks prune to clear the chunk store, so that the chunk entry is really up for
    // removal.
    const Case cases[] = {
        {"a writer's temporary file in downloads", "downloads", temporary, false},
        {"a chunk in downloads", "downloads", chunk, true},
        {"an unrecorded version", "versions", kVersionA, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const fs::path root = dir / "root";
        const fs::path outside = dir / "outside";
        for (const char* name : {"versions", "staging", "downloads"}) fs::create_directories(root / name);
        fs::create_directories(outside);
        write_file(root / c.folder / c.entry, "ours");
        write_file(outside / c.entry, "theirs");
        auto folder = RootFolder::open(root);
        ASSERT_TRUE(folder);
        bool swapped = false;
        // The callback receives each entry about to be removed; when it is the planted one, its
        // folder is swapped for a link outside, once.
        prune_install_root(*folder, InstallState{}, c.downloads, [&](const fs::path& entry) {
            if (swapped || entry != root / c.folder / c.entry) return;
            swapped = true;
            swap_for_link(root / c.folder, outside);
        });
        EXPECT_TRUE(swapped);
        // The outside folder still holds its single same-named file with its own content.
        EXPECT_EQ(entries(outside), std::vector<std::string>{c.entry});
        EXPECT_EQ(read_file(outside / c.entry), "theirs");
    }
}

TEST_F(InstallJob, FreeSpaceMustCoverTheNeedAndTheMargin) {
    const std::uint64_t required = need() + kFreeSpaceMargin;
    // Brace initialisation sets the seams' first member, the free-space probe, to report a fixed
    // amount.
    auto exactly = [&](std::uint64_t amount) {
        return InstallSeams{[amount](const fs::path&) -> Expected<std::uint64_t> { return amount; }};
    };
    // One byte short is refused before any chunk is fetched or any staging folder is made.
    auto short_by_one = install(exactly(required - 1));
    ASSERT_FALSE(short_by_one);
    EXPECT_EQ(short_by_one.error().text(), not_enough_space_message(required));
    EXPECT_EQ(chunk_requests(), 0u);
    EXPECT_TRUE(entries(release_.root() / "staging").empty());

    // A probe that fails has its error text passed through unchanged.
    auto failing = install({[](const fs::path&) -> Expected<std::uint64_t> { return Error("statvfs broke"); }});
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().text(), "statvfs broke");

    // Exactly the need plus the margin is enough, so the bound is inclusive.
    auto enough = install(exactly(required));
    EXPECT_TRUE(enough) << enough.error().text();
}

TEST(NotEnoughSpaceMessage, GivesDecimalGigabytesWithOnePlace) {
    const std::pair<std::uint64_t, std::string> cases[] = {
        {5'100'000'000, "5.1"}, {134'217'728, "0.1"}, {1'960'000'000, "2.0"}, {12'345'678'901, "12.3"}};
    for (const auto& [bytes, number] : cases)
        EXPECT_EQ(not_enough_space_message(bytes), "Not enough free disk space. At least " + number +
                                                       " GB is needed to safely stage and verify this update.");
}

TEST_F(InstallJob, RefusesBeforeDownloading) {
    // A release with a link cannot be installed here.
    release_.publish(first_files(), 2, [](auto& o) {
        o.chunk_size = kChunk;
        // A manifest with a symbolic link is refused before any chunk is requested.
        o.edit_manifest = [](Manifest& m) { m.links.push_back(Link{"readme-link.txt", "readme.txt"}); };
    });
    auto links = install();
    ASSERT_FALSE(links);
    EXPECT_EQ(links.error().text(), "Symbolic links are unsupported on this platform.");
    EXPECT_EQ(chunk_requests(), 0u);

    // A pause set before the job starts.
    release_.publish(first_files(), 3, [](auto& o) { o.chunk_size = kChunk; });
    // A pause set before the job starts ends it with no progress event at all.
    context_.paused->store(true);
    auto paused = install();
    ASSERT_FALSE(paused);
    EXPECT_EQ(paused.error().text(), kDownloadPaused);
    EXPECT_TRUE(events_->payloads().empty());
    context_.paused->store(false);

    // A root that cannot be written (as root, permissions do not stop us,
    // so only check the message when the probe really fails).
    if (::geteuid() != 0) {
        // Write permission comes back right after the attempt so later runs and clean-up can write
        // the root.
        fs::permissions(release_.root(), fs::perms::owner_write, fs::perm_options::remove);
        auto unwritable = install();
        fs::permissions(release_.root(), fs::perms::owner_write, fs::perm_options::add);
        ASSERT_FALSE(unwritable);
        EXPECT_TRUE(unwritable.error().text().starts_with(
            "The game folder is not writable. Check its permissions or your security software.: "))
            << unwritable.error().text();
    }
}

// A game folder on a drive mounted read-only (a Windows partition seen from
// Linux often is) cannot take the root lock: Install and Repair say that the
// folder cannot be written, and which folder, before anything is fetched.
TEST_F(InstallJob, AGameFolderThatCannotBeWrittenIsNamedBeforeAnythingIsFetched) {
    testing::TempDir views;
    // First with nothing installed, then after an install, so both Install and Repair are covered.
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "repair" : "install");
        if (installed) {
            ASSERT_TRUE(install());
        }
        const fs::path mountpoint = views / (installed ? "repair" : "install");
        fs::create_directories(mountpoint);
        // A read-only FUSE view of the same root stands in for a drive mounted read-only.
        const testing::FuseMount mount(release_.root(), mountpoint, testing::MountAccess::read_only);
        ASSERT_TRUE(mount.mounted()) << mount.reason();
        const InstallState before = state();
        release_.server().clear_requests();

        // A copy of the context that differs only in pointing the job at the read-only view.
        EngineContext on_mount = clone_context(context_);
        on_mount.root = mountpoint;
        RecordingEventSink events;
        auto refused = run_install(on_mount, events);
        ASSERT_FALSE(refused);
        const std::string text = refused.error().text();
        EXPECT_TRUE(text.starts_with(std::string(kFolderNotWritable) + ": " + mountpoint.string() + ": ")) << text;
        // The message ends with the OS error text for a read-only file system.
        EXPECT_TRUE(text.ends_with("Read-only file system (os error 30)")) << text;
        // Not even the manifest is requested, and no event is sent, before the job refuses.
        EXPECT_EQ(release_.server().request_count(), 0u);
        EXPECT_TRUE(events.payloads().empty());
        EXPECT_EQ(state(), before);
    }
}

TEST_F(InstallJob, RefusesWhileTheGameRunsAndChangesNothing) {
    ASSERT_TRUE(install());
    const auto root = release_.root();
    const InstallState before = state();
    // A copy of sleep stands in for the game, running from the version folder.
    const auto game = current_game() / "bin" / "game-standin";
    // The copy lives inside the current version's bin folder, where is_game_running looks for a
    // running game.
    fs::copy_file("/bin/sleep", game);
    fs::permissions(game, fs::perms::owner_exec, fs::perm_options::add);
    const std::string path = game.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("600"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    // Waits up to 600 rounds of 50 ms, 30 seconds, for the running copy to be seen.
    for (int k = 0; k < 600 && !is_game_running(root); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An unrecorded version folder that clean-up would remove, to show the refusal comes before
    // clean-up.
    fs::create_directories(root / "versions" / kVersionA);

    release_.server().clear_requests();
    auto refused = install();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Close the game before updating or repairing it.");
    EXPECT_EQ(state(), before);
    EXPECT_EQ(release_.server().request_count(), 0u);
    EXPECT_TRUE(fs::exists(root / "versions" / kVersionA));  // nothing is cleaned up either
}

TEST_F(InstallJob, AStoredManifestThatNoLongerVerifiesOnlyCostsItsReuse) {
    ASSERT_TRUE(install());
    const auto stored = release_.root() / "versions" / state().current->directory / "manifest.json";
    // An empty payload and signature make the stored manifest fail verification.
    write_file(stored, "{\"payload\":\"\",\"signature\":\"\"}");
    EXPECT_FALSE(load_stored_manifest(context_, state().current->directory));
    release_.server().clear_requests();
    auto repaired = install();
    ASSERT_TRUE(repaired) << repaired.error().text();
    // Without a verified stored manifest no installed file can be reused, so every distinct chunk
    // is downloaded again.
    EXPECT_EQ(chunk_requests(), unique_chunks(release_.built().manifest.files).size());
    EXPECT_TRUE(verify_installation(context_, state().current->directory));
}

}  // namespace
}  // namespace vorlen
