/*
 * Covers reading, writing and serializing the install state file, and the atomic save that writes
 * it. A load gives one of four results: the stored state, the empty state when the file is missing
 * or unreadable, the parser's message after kStateDamaged for bad content, or a fixed error for
 * oversized files, linked files and invalid directory names. Saves go to a ".tmp" file that is
 * renamed over the target. The tests check that no ".tmp" file is left after a success or after a
 * failed rename. They also check that a refused path is never written to.
 */
#include "engine/install_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/atomic_save.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A valid directory name is 64 lowercase letters, a dash and a number. The table shows that 64
// uppercase letters, or only 63 letters, give kInvalidDirectoryInState.
const std::string kDir = std::string(64, 'a') + "-1700000000";
const std::string kOtherDir = std::string(64, 'b') + "-1700000001";

// Every entry of `dir` whose name starts with ".tmp".
std::vector<std::string> temporary_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(".tmp")) names.push_back(name);
    }
    return names;
}

// Turns either outcome into one string, the error text or the re-serialized state, so one table
// can hold both kinds of expectation.
std::string load_outcome(const fs::path& root) {
    auto state = load_state(root);
    if (!state.ok()) return state.error().text();
    return serialize_install_state(*state);
}

TEST(InstallStateTest, LoadReadsWhatTheFileHolds) {
    const std::string damaged = std::string(kStateDamaged) + ": ";
    // Each pair is file content and expected outcome. The output always writes "current", as null
    // when it is absent. It writes "previous" only when present and puts installed fields in
    // directory, version, sequence order whatever the input order. Unknown keys such as "note" and
    // "extra" are ignored, and so is whitespace around the object. Failures keep the parser's line
    // and column, for example column 38 at the second "highestSequence".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"highestSequence":0})", R"({"current":null,"highestSequence":0})"},
        {R"({"current":null,"highestSequence":3})", R"({"current":null,"highestSequence":3})"},
        {R"( {"note":[1,{"x":null}],"highestSequence":4,"current":{"sequence":4,"version":"1.4","directory":")" + kDir +
             R"(","extra":true}} )",
         R"({"current":{"directory":")" + kDir + R"(","version":"1.4","sequence":4},"highestSequence":4})"},
        {R"({"previous":{"directory":")" + kOtherDir + R"(","version":"0.9","sequence":1},"highestSequence":2})",
         R"({"current":null,"previous":{"directory":")" + kOtherDir +
             R"(","version":"0.9","sequence":1},"highestSequence":2})"},
        {"{}", damaged + "missing field `highestSequence` at line 1 column 2"},
        {R"({"highestSequence":1,"highestSequence":2})",
         damaged + "duplicate field `highestSequence` at line 1 column 38"},
        {R"({"current":{"directory":"x","version":"1"},"highestSequence":1})",
         damaged + "missing field `sequence` at line 1 column 42"},
        {R"({"highestSequence":-1})", damaged + "invalid value: integer `-1`, expected u64 at line 1 column 21"},
        {R"({"highestSequence":1.5})",
         damaged + "invalid type: floating point `1.5`, expected u64 at line 1 column 22"},
        {R"({"current":5,"highestSequence":1})",
         damaged + "invalid type: integer `5`, expected struct Installed at line 1 column 12"},
        {"[]", damaged + "invalid length 0, expected struct InstallState with 3 elements at line 1 column 2"},
        {R"({"highestSequence":1}x)", damaged + "trailing characters at line 1 column 22"},
        {"", damaged + "EOF while parsing a value at line 1 column 0"},
        {R"({"current":{"directory":")" + std::string(64, 'A') +
             R"(","version":"1","sequence":1},"highestSequence":1})",
         std::string(kInvalidDirectoryInState)},
        {R"({"previous":{"directory":")" + std::string(63, 'a') +
             R"(","version":"1","sequence":1},"highestSequence":1})",
         std::string(kInvalidDirectoryInState)},
    };
    // Each case gets a fresh root, so a load never sees an earlier case's file.
    for (const auto& [content, expected] : cases) {
        TempDir root;
        write_file(root / "state.json", content);
        EXPECT_EQ(load_outcome(root.path()), expected) << content;
    }
}

TEST(InstallStateTest, MissingOrUnreadableFileIsTheEmptyState) {
    TempDir dir;
    // With no state.json, load succeeds with a default InstallState rather than an error.
    EXPECT_EQ(*load_state(dir.path()), InstallState{});
    // A root that is a plain file: the metadata of root/state.json cannot
    // be read (not a directory), which counts as nothing installed.
    write_file(dir / "file", "x");
    EXPECT_EQ(*load_state(dir / "file"), InstallState{});
}

TEST(InstallStateTest, SizeIsBoundedBeforeParsing) {
    TempDir root;
    const std::string json = R"({"highestSequence":7})";
    // Trailing spaces pad the file to exactly kMaxStateFileBytes, and it still parses. One byte
    // more gives the plain kStateInvalid text without the damaged prefix, so the size check comes
    // before any parsing.
    write_file(root / "state.json", json + std::string(kMaxStateFileBytes - json.size(), ' '));
    ASSERT_TRUE(load_state(root.path()).ok());
    EXPECT_EQ(load_state(root.path())->highest_sequence, 7u);
    write_file(root / "state.json", json + std::string(kMaxStateFileBytes + 1 - json.size(), ' '));
    EXPECT_EQ(load_outcome(root.path()), kStateInvalid);
}

TEST(InstallStateTest, LinkedStateFileIsRefused) {
    TempDir root;
    write_file(root / "elsewhere.json", R"({"highestSequence":9})");
    // The link points at a parseable file, so the refusal comes from the link itself and not from
    // the content.
    fs::create_symlink(root / "elsewhere.json", root / "state.json");
    EXPECT_EQ(load_outcome(root.path()), "Installation path contains a symbolic link. Choose a normal local folder.");
}

TEST(InstallStateTest, SerializedFormIsCompactAndRoundTrips) {
    EXPECT_EQ(serialize_install_state({}), R"({"current":null,"highestSequence":0})");
    // The version holds a quote and a newline to exercise escaping. serialize_installed gives the
    // same object that appears nested under "current".
    const InstallState state{Installed{kDir, "1.2 \"beta\"\n", 12}, std::nullopt, 12};
    EXPECT_EQ(
        serialize_install_state(state),
        R"({"current":{"directory":")" + kDir + R"(","version":"1.2 \"beta\"\n","sequence":12},"highestSequence":12})");
    EXPECT_EQ(serialize_installed(*state.current),
              R"({"directory":")" + kDir + R"(","version":"1.2 \"beta\"\n","sequence":12})");

    TempDir root;
    const InstallState both{Installed{kDir, "2.0", 20}, Installed{kOtherDir, "1.0", 10}, 20};
    // The second save replaces the first. After it, the loaded state has no "previous", because
    // `state` has none and nothing carries over from the earlier file.
    ASSERT_TRUE(save_state(root.path(), both).ok());
    EXPECT_EQ(*load_state(root.path()), both);
    ASSERT_TRUE(save_state(root.path(), state).ok());
    EXPECT_EQ(*load_state(root.path()), state);
    EXPECT_TRUE(temporary_files(root.path()).empty());
}

TEST(AtomicSaveTest, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto target = dir / "manifest.json";
    ASSERT_TRUE(save_file_atomically(target, "first").ok());
    EXPECT_EQ(read_file(target), "first");
    // The length 12 is passed explicitly so the embedded NUL byte and everything after it are
    // kept. This proves the contents are written as raw bytes.
    ASSERT_TRUE(save_file_atomically(target, std::string("second\0bytes", 12)).ok());
    EXPECT_EQ(read_file(target), std::string("second\0bytes", 12));
    // Empty contents still give a real, zero-length target file.
    ASSERT_TRUE(save_file_atomically(target, "").ok());
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(temporary_files(dir.path()).empty());
}

TEST(AtomicSaveTest, FailedMoveKeepsTheOldTargetAndRemovesTheTemporaryFile) {
    TempDir dir;
    // A folder cannot be replaced by a file: the rename fails after the
    // temporary file was written.
    const auto target = dir / "state.json";
    // A non-empty directory at the target path lets the temporary file be written but makes the
    // final rename fail.
    fs::create_directory(target);
    write_file(target / "inside", "old");
    auto saved = save_file_atomically(target, "new");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), kCouldNotSaveState);
    // The error carries two entries and an OS error code. It still shows kCouldNotSaveState as its
    // message.
    EXPECT_EQ(saved.error().entries().size(), 2u);
    EXPECT_TRUE(saved.error().os_code().has_value());
    EXPECT_EQ(read_file(target / "inside"), "old");
    EXPECT_TRUE(temporary_files(dir.path()).empty());
}

TEST(AtomicSaveTest, RefusedBeforeAnythingIsWritten) {
    TempDir dir;
    // A missing parent folder fails with the operating system's own message.
    auto missing = save_file_atomically(dir / "absent" / "state.json", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

    // "/" has no parent folder to hold the file, which gives kMissingStateDirectory.
    EXPECT_EQ(save_file_atomically("/", "x").error().text(), kMissingStateDirectory);

    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_EQ(save_file_atomically(dir / "link" / "state.json", "x").error().text(),
              "Installation path contains a symbolic link. Choose a normal local folder.");
    // The linked folder's real target stays empty, so the refusal happened before anything was
    // written through the link.
    EXPECT_TRUE(fs::is_empty(dir / "real"));
}

}  // namespace
}  // namespace vorlen
