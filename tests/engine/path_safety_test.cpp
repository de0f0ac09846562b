/*
 * Checks check_path_safety, which walks from a path up through its ancestors and refuses it at the
 * first reparse point it meets, nearest first. The table-driven test uses a FakeMetadata map, so
 * each ancestor's kind is set without touching disk. The other two tests build real folders and
 * symbolic links in a temporary directory. The last one passes one CheckedFolders cache through
 * several calls to show which folders a successful walk records, and that a failed walk records
 * none.
 */
#include "engine/path_safety.h"

#include <map>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using platform::EntryMetadata;
using platform::ReparseKind;

// Reports the listed entries with their kind; every other path reads as
// missing, and "/denied" paths as unreadable.
class FakeMetadata final : public platform::MetadataSource {
public:
    // The map is taken by value and moved in, so each temporary fake owns its own copy of a case's
    // entries.
    explicit FakeMetadata(std::map<fs::path, ReparseKind> entries) : entries_(std::move(entries)) {}
    Expected<EntryMetadata> entry(const fs::path& path) const override {
        auto it = entries_.find(path);
        if (it == entries_.end()) return Error::from_os(ENOENT);
        // EACCES is returned only for a plain (ReparseKind::none) entry named "denied"; a "denied"
        // entry with a reparse kind still reports that kind.
        if (it->second == ReparseKind::none && path.filename() == "denied") return Error::from_os(EACCES);
        EntryMetadata meta;
        // Every listed entry reads as a directory; only its reparse kind differs between cases.
        meta.type = platform::EntryType::directory;
        meta.reparse = it->second;
        return meta;
    }

private:
    std::map<fs::path, ReparseKind> entries_;
};

TEST(PathSafety, FirstReparsePointFromThePathUpwardDecides) {
    struct Case {
        const char* name;
        std::map<fs::path, ReparseKind> entries;
        const char* path;
        const char* expected;  // nullptr: safe
    };
    // The expected messages are held in strings here so the case table can point at them through
    // c_str().
    const std::string symlink(kSymbolicLinkInPath);
    const std::string junction(kReparsePointInPath);
    const Case cases[] = {
        {"plain", {{"/", ReparseKind::none}, {"/games", ReparseKind::none}}, "/games/root/state.json", nullptr},
        {"link ancestor", {{"/games", ReparseKind::name_surrogate}}, "/games/root/versions", symlink.c_str()},
        {"other reparse ancestor", {{"/games", ReparseKind::other}}, "/games/root", junction.c_str()},
        {"path itself", {{"/games/root", ReparseKind::name_surrogate}}, "/games/root", symlink.c_str()},
        {"nearest wins",
         {{"/games/root", ReparseKind::other}, {"/games", ReparseKind::name_surrogate}},
         "/games/root/x",
         junction.c_str()},
        {"unreadable ancestor is not unsafe", {{"/games/denied", ReparseKind::none}}, "/games/denied/root", nullptr},
        {"relative path", {{"lib", ReparseKind::name_surrogate}}, "lib/root", symlink.c_str()},
    };
    // Unlisted entries read as ENOENT and are passed over, so "/games/root/state.json" passes with
    // only "/" and "/games" listed. In "nearest wins", /games/root is read before /games, so its
    // other kind gives the reparse-point message even though /games is a link.
    for (const auto& c : cases) {
        auto result = check_path_safety(c.path, FakeMetadata(c.entries));
        if (c.expected == nullptr) {
            EXPECT_TRUE(result.ok()) << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            // A refusal carries exactly one entry: the message for the kind found.
            EXPECT_EQ(result.error().entries(), std::vector<std::string>{c.expected}) << c.name;
        }
    }
}

TEST(PathSafety, RealSymbolicLinkInAnAncestorIsRefused) {
    testing::TempDir dir;
    fs::create_directories(dir / "real" / "games");
    fs::create_directory_symlink(dir / "real", dir / "link");

    // A path whose last parts do not exist yet passes, as long as its existing ancestors are plain
    // directories.
    EXPECT_TRUE(check_path_safety(dir / "real" / "games" / "root" / "not-yet").ok());
    auto through_link = check_path_safety(dir / "link" / "games" / "root");
    ASSERT_FALSE(through_link.ok());
    EXPECT_EQ(through_link.error().text(), kSymbolicLinkInPath);

    // A dangling link is still a link.
    fs::create_symlink(dir / "nowhere", dir / "real" / "state.json");
    // The dangling link is refused, so the entry itself is inspected and its missing target plays
    // no part.
    EXPECT_FALSE(check_path_safety(dir / "real" / "state.json").ok());
}

TEST(PathSafety, CheckedFoldersAreReadOnceAndLinksStillRefused) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "game" / "data");
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", root / "game" / "linked");

    CheckedFolders checked;
    ASSERT_TRUE(check_path_safety(root / "game" / "data" / "a.pak", checked).ok());
    // The successful walk records the existing ancestors it read, the nearest and the one above
    // it.
    EXPECT_TRUE(checked.contains(root / "game" / "data"));
    EXPECT_TRUE(checked.contains(root / "game"));
    EXPECT_FALSE(checked.contains(root / "game" / "data" / "a.pak"));  // missing: nothing learnt

    // A link below a checked folder is still met, and nothing of that walk is kept.
    auto linked = check_path_safety(root / "game" / "linked" / "b.pak", checked);
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().text(), kSymbolicLinkInPath);
    EXPECT_FALSE(checked.contains(root / "game" / "linked"));

    // The path itself is always read, even when it is a folder checked before.
    fs::remove(root / "game" / "data" / "a.pak");
    fs::remove_all(root / "game" / "data");
    fs::create_directory_symlink(root / "elsewhere", root / "game" / "data");
    auto swapped = check_path_safety(root / "game" / "data", checked);
    ASSERT_FALSE(swapped.ok());
    EXPECT_EQ(swapped.error().text(), kSymbolicLinkInPath);
}

}  // namespace
}  // namespace vorlen
