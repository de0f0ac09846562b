/*
 * Checks verify_installation against a real install made by run_install from a ServedRelease. The
 * tests then change files under versions/<dir>/game, the installed directory read back from the
 * state file. Verification hashes only the files named in the stored manifest. It reports a
 * damaged file with a "Use Repair files." message, reports a missing file with the OS error, and
 * reports the earliest failure by file name even though hashing is threaded. It also stops when
 * paused, refuses oversized stored manifests and invalid directory names, and rechecks the stored
 * release against the current config.
 */
#include "engine/installed_verification.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chunk_transfer.h"
#include "engine/install_job.h"
#include "engine/install_state.h"
#include "engine/release_signature.h"
#include "support/recording_event_sink.h"
#include "support/served_release.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ServedRelease;
using testing::write_file;

// One installed version to check.
class InstalledVerification : public ::testing::Test {
protected:
    // Installs the release and records the version directory and its game folder for the tests to
    // change.
    void SetUp() override {
        testing::RecordingEventSink events;
        auto installed = run_install(context_, events);
        ASSERT_TRUE(installed) << installed.error().text();
        dir_ = load_state(release_.root())->current->directory;
        game_ = release_.root() / "versions" / dir_ / "game";
    }

    std::string verify() {
        auto result = verify_installation(context_, dir_);
        return result ? "ok" : result.error().text();
    }

    // Two game files: 5,000 bytes of 'a', and "bee".
    ServedRelease release_{{{"data/a.bin", std::string(5000, 'a')}, {"data/b.bin", "bee"}}};
    EngineContext context_ = release_.context();
    std::string dir_;
    fs::path game_;
};

TEST_F(InstalledVerification, FindsDamagedAndMissingFilesButIgnoresExtraOnes) {
    EXPECT_EQ(verify(), "ok");
    // A file missing from the manifest does not fail verification.
    write_file(game_ / "data/extra.bin", "not in the release");
    EXPECT_EQ(verify(), "ok");

    // The new content has the same length as "bee", so only the hash can tell it apart.
    write_file(game_ / "data/b.bin", "bea");
    EXPECT_EQ(verify(), "A game file is missing or damaged: data/b.bin. Use Repair files.");

    fs::remove(game_ / "data/b.bin");
    // A missing file gives the OS error instead of the damaged-file message.
    EXPECT_EQ(verify(), "No such file or directory (os error 2)");
}

// Files are hashed on several threads; the failure reported must still be
// that of the earliest failing file in manifest order.
TEST(InstalledVerificationOrder, ReportsTheEarliestFailingFileInManifestOrder) {
    std::vector<std::pair<std::string, std::string>> files;
    // Forty files named f00 to f39, each of a different size, so hashing times differ across
    // threads.
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "data/f%02d.bin", i);
        files.emplace_back(name, std::string(3000 + i * 100, static_cast<char>('a' + i % 26)));
    }
    ServedRelease release(std::map<std::string, std::string>(files.begin(), files.end()));
    EngineContext context = release.context();
    testing::RecordingEventSink events;
    ASSERT_TRUE(run_install(context, events).ok());
    const std::string dir = load_state(release.root())->current->directory;
    const fs::path game = release.root() / "versions" / dir / "game";
    auto verify = [&] {
        auto result = verify_installation(context, dir);
        return result ? std::string("ok") : result.error().text();
    };

    // f37, f21 and f09 are changed, and f09 is expected. Five rounds guard against the result
    // depending on thread timing.
    for (int i : {37, 21, 9}) write_file(game / files[static_cast<std::size_t>(i)].first, "changed");
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(verify(), "A game file is missing or damaged: data/f09.bin. Use Repair files.");

    // Missing f03 now comes before damaged f09, so the missing-file error is reported.
    fs::remove(game / "data/f30.bin");
    fs::remove(game / "data/f03.bin");
    for (int round = 0; round < 5; ++round) EXPECT_EQ(verify(), "No such file or directory (os error 2)");
}

TEST_F(InstalledVerification, StopsOnPauseBeforeTheNextFile) {
    // The pause flag is set before verification starts, so the result is kDownloadPaused.
    context_.paused->store(true);
    EXPECT_EQ(verify(), kDownloadPaused);
}

TEST_F(InstalledVerification, StoredManifestMustBeBoundedAndStillVerify) {
    const auto stored = release_.root() / "versions" / dir_ / "manifest.json";
    const std::string original = read_file(stored);
    ASSERT_TRUE(load_stored_manifest(context_, dir_));
    EXPECT_EQ(*load_stored_manifest(context_, dir_), release_.built().manifest);

    // Exactly at the bound it is read (and then judged by its content);
    // one byte more is refused unread.
    write_file(stored, original + std::string(kMaxStoredManifestBytes - original.size(), ' '));
    EXPECT_TRUE(load_stored_manifest(context_, dir_));
    write_file(stored, original + std::string(kMaxStoredManifestBytes - original.size() + 1, ' '));
    EXPECT_EQ(verify(), "Stored manifest is too large.");
    write_file(stored, original);

    // A changed channel no longer accepts the stored release.
    EngineContext other = clone_context(context_);
    other.config.channel = "beta";
    auto refused = verify_installation(other, dir_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), [&] {
        auto direct = verify_release(read_envelope(original).value(), other.config, other.platform);
        return direct ? std::string("ok") : direct.error().text();
    }());

    // A folder name that breaks the naming rule is refused before any read.
    auto bad_name = verify_installation(context_, "../outside");
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error().text(), "Invalid installation directory.");

    // Without the stored manifest, verification fails with the OS error for the missing file.
    fs::remove(stored);
    EXPECT_EQ(verify(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vorlen
