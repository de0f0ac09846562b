/*
 * Tests the release check. serialize_release_check writes a ReleaseCheck as compact JSON, and
 * make_release_check compares a manifest's sequence with the installed one. check_latest_release
 * reads a release from a ServedRelease and the root's state.json. In the fixture, two files have
 * the same content, so the download figure must count their shared chunk once. The check is also
 * tied to the install: a release that run_install would refuse is refused by the check with the
 * same text, while check_installable accepts it for another platform key.
 */
#include "launcher/release_check.h"

#include <set>

#include <gtest/gtest.h>

#include "engine/chunk_transfer.h"
#include "engine/install_job.h"
#include "support/recording_event_sink.h"
#include "support/served_release.h"

namespace vorlen {
namespace {

using testing::ServedRelease;

// Builds a state.json text with a current installation of the given sequence and the same highest
// sequence. The directory name is 64 repeated characters plus a fixed suffix.
std::string state_with_current(std::uint64_t sequence) {
    return R"({"current":{"directory":")" + std::string(64, 'a') + R"(-1700000000","version":"x","sequence":)" +
           std::to_string(sequence) + R"(},"highestSequence":)" + std::to_string(sequence) + "}";
}

TEST(ReleaseCheck, SerialisesCompactlyInKeyOrder) {
    // The fields are version, sequence, notes, total bytes, download bytes and update available.
    // The expected text keeps them in that order, escapes the quotes and the newline, passes the
    // non-ASCII bytes through raw, and writes 3000000000 in full.
    ReleaseCheck check{"2.0 \"Aurora\"", 12, "Line one\nline \xC3\xA9", 3000000000ull, 123, true};
    EXPECT_EQ(serialize_release_check(check),
              R"({"version":"2.0 \"Aurora\"","sequence":12,"notes":"Line one\nline )"
              "\xC3\xA9"
              R"(","totalBytes":3000000000,"downloadBytes":123,"updateAvailable":true})");
}

TEST(ReleaseCheck, ComparesWithTheInstalledSequence) {
    Manifest manifest;
    manifest.sequence = 7;
    struct Case {
        std::optional<std::uint64_t> installed;
        bool update_available;
    };
    // An update is offered when nothing is installed or when the installed sequence is below 7.
    // Installed 6 gives true, while 7 and 8 give false.
    for (const auto& c : {Case{std::nullopt, true}, Case{6, true}, Case{7, false}, Case{8, false}}) {
        InstallState state;
        // With nothing installed, a highest sequence of 9 is above the manifest's 7, yet the
        // update is still offered.
        state.highest_sequence = 9;  // only `current` decides
        if (c.installed) state.current = Installed{"dir", "v", *c.installed};
        EXPECT_EQ(make_release_check(manifest, state).update_available, c.update_available) << c.installed.value_or(0);
    }
}

class CheckLatestRelease : public ::testing::Test {
protected:
    // Two equal files share their chunk; the third has its own.
    const std::string shared_ = std::string(20'000, 's');
    // The release is served with sequence 4, which is the sequence the check reports and the one
    // state_with_current(4) matches.
    ServedRelease release_{{{"a.bin", shared_}, {"b.bin", shared_}, {"c.bin", std::string(9'000, 'c')}}, 4};
    EngineContext context_ = release_.context();
};

TEST_F(CheckLatestRelease, CountsEachDistinctTransferOnceWhateverIsOnDisk) {
    // The expected figure adds download_size once for each distinct download_sha256. The chunk
    // shared by a.bin and b.bin is therefore counted a single time.
    std::uint64_t expected = 0;
    std::set<std::string> distinct;
    for (const auto& file : release_.built().manifest.files)
        for (const auto& chunk : file.chunks)
            if (distinct.insert(chunk.download_sha256).second) expected += chunk.download_size;
    // If the shared content did not produce one shared chunk, the deduplication below would go
    // untested.
    ASSERT_LT(distinct.size(), 4u);  // the shared chunk really is shared

    auto check = check_latest_release(context_);
    ASSERT_TRUE(check.ok()) << check.error().text();
    const auto& manifest = release_.built().manifest;
    EXPECT_EQ(*check, (ReleaseCheck{manifest.version, 4, manifest.notes, manifest.total_bytes, expected, true}));

    // Chunks already in the store do not lower the figure.
    for (const auto& file : manifest.files)
        for (const auto& chunk : file.chunks) testing::write_file(chunk_store_path(release_.root(), chunk), "x");
    auto again = check_latest_release(context_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->download_bytes, expected);
}

TEST_F(CheckLatestRelease, SameSequenceInstalledIsNoUpdateAndOlderOfferIsRefused) {
    // Installed sequence 4 equals the served 4, so the check succeeds but offers no update.
    testing::write_file(release_.root() / "state.json", state_with_current(4));
    auto same = check_latest_release(context_);
    ASSERT_TRUE(same.ok()) << same.error().text();
    EXPECT_FALSE(same->update_available);

    // An installed sequence of 5 is above the served 4, which makes the check fail outright rather
    // than report no update.
    testing::write_file(release_.root() / "state.json", state_with_current(5));
    auto older = check_latest_release(context_);
    ASSERT_FALSE(older.ok());
    EXPECT_EQ(older.error().text(),
              "The server offered an older release. Update refused; your installed game is unchanged.");
}

TEST_F(CheckLatestRelease, OffersOnlyWhatTheInstallAccepts) {
    // A release with a link cannot be installed on a Linux key; the check
    // refuses it with the install's own text rather than offering it.
    release_.publish({{"a.bin", shared_}}, 5, [](auto& o) {
        o.edit_manifest = [](Manifest& m) { m.links.push_back(Link{"a-link.bin", "a.bin"}); };
    });
    auto check = check_latest_release(context_);
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error().text(), kLinksUnsupported);

    testing::RecordingEventSink events;
    // The install of the same context must fail with exactly the check's text, so the check and
    // the install agree.
    auto install = run_install(context_, events);
    ASSERT_FALSE(install.ok());
    EXPECT_EQ(install.error().text(), check.error().text());

    // On another platform key the same release is offered.
    EXPECT_TRUE(check_installable(release_.built().manifest, "windows-x86_64").ok());
}

}  // namespace
}  // namespace vorlen
