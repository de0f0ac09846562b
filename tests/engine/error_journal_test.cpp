/*
 * Tests the error journal at the root's launcher.log. log_error returns an error's full text and
 * appends one line, whose form journal_line fixes. A journal over kJournalSizeLimit is deleted
 * before writing, and nothing is written through a link, into a missing root, or into a file with
 * a second name, whether the root is given by path or held through RootFolder. Also tests
 * with_context, which prefixes a sentence and keeps the OS code.
 */
#include "engine/error_journal.h"

#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "engine/root_folder.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// One journal line: the fixed prefix, an 18-digit number in braces, a space, then the message up
// to the final newline; group 2 is the message.
const std::regex kLine(R"(SystemTime \{ intervals: (\d{18}) \} (.*)\n)");

TEST(ErrorJournal, AppendsOneLinePerFailureAndReturnsTheFullText) {
    testing::TempDir dir;
    Error error = Error::from_os(EACCES)
                      .with_context("Could not save installation state.")
                      .with_context("Could not finish installation.");
    // Contexts read outermost first, each joined to the next by ": ", down to the OS error.
    EXPECT_EQ(log_error(dir.path(), error),
              "Could not finish installation.: Could not save installation state.: "
              "Permission denied (os error 13)");
    EXPECT_EQ(log_error(dir.path(), Error("Download stopped.")), "Download stopped.");

    const std::string journal = testing::read_file(dir / "launcher.log");
    std::smatch match;
    // Searching from position 1 skips the first line's own "SystemTime" and finds the start of the
    // second line.
    const auto second_start = journal.find("SystemTime", 1);
    ASSERT_NE(second_start, std::string::npos);
    const std::string first = journal.substr(0, second_start);
    const std::string second = journal.substr(second_start);
    ASSERT_TRUE(std::regex_match(first, match, kLine)) << first;
    EXPECT_EQ(match[2], error.text());
    ASSERT_TRUE(std::regex_match(second, match, kLine)) << second;
    EXPECT_EQ(match[2], "Download stopped.");
}

TEST(ErrorJournal, LineForm) {
    // The message is written as given, embedded newline included, and one newline ends the line.
    EXPECT_EQ(journal_line(134116992000000000ULL, "a: b\nc"), "SystemTime { intervals: 134116992000000000 } a: b\nc\n");
}

TEST(ErrorJournal, DeletesAJournalOverTheLimitBeforeWriting) {
    struct Case {
        std::uint64_t size;
        bool kept;
    };
    // At exactly the limit the old bytes stay and the line is appended; one byte over, the journal
    // is deleted and holds only the new line.
    for (const Case c : {Case{kJournalSizeLimit, true}, Case{kJournalSizeLimit + 1, false}}) {
        testing::TempDir dir;
        testing::write_file(dir / "launcher.log", std::string(c.size, 'x'));
        log_error(dir.path(), Error("Download stopped."));
        const std::string journal = testing::read_file(dir / "launcher.log");
        // When kept, the new line starts right after the old bytes.
        const std::string tail = c.kept ? journal.substr(c.size) : journal;
        EXPECT_EQ(journal.size() > c.size, c.kept) << c.size;
        EXPECT_TRUE(std::regex_match(tail, kLine)) << c.size;
        if (c.kept) {
            EXPECT_EQ(journal.substr(0, c.size), std::string(c.size, 'x'));
        }
    }
}

TEST(ErrorJournal, WritesNothingThroughALinkOrIntoAMissingRoot) {
    testing::TempDir dir;
    // The journal itself is a link to a file elsewhere.
    fs::create_directories(dir / "root");
    testing::write_file(dir / "target", "unchanged");
    fs::create_symlink(dir / "target", dir / "root" / "launcher.log");
    // The text is still returned, yet the file behind the link is untouched.
    EXPECT_EQ(log_error(dir / "root", Error("Download stopped.")), "Download stopped.");
    EXPECT_EQ(testing::read_file(dir / "target"), "unchanged");

    // The root lies below a linked folder.
    fs::create_directories(dir / "real" / "root");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // The root path itself exists, but it passes through a linked folder, so no journal appears in
    // the real folder.
    log_error(dir / "link" / "root", Error("Download stopped."));
    EXPECT_FALSE(fs::exists(dir / "real" / "root" / "launcher.log"));

    // A root that does not exist is not created.
    EXPECT_EQ(log_error(dir / "missing" / "root", Error("x")), "x");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A journal that is a second name of a file elsewhere (a hard link planted
// in the root) is never appended to: the line starts a journal of its own,
// and the other file keeps its bytes. Alike whether the root is opened for
// the line or held by a job.
TEST(ErrorJournal, AHardLinkedJournalLeavesTheOtherFileUnchanged) {
    struct Case {
        const char* name;
        std::function<std::string(const fs::path& root, const Error& error)> log;
    };
    // The same check through both entry points: by path, and through a root opened once with
    // RootFolder::open.
    const Case cases[] = {
        {"by the root's path", [](const fs::path& root, const Error& error) { return log_error(root, error); }},
        {"through the held root",
         [](const fs::path& root, const Error& error) {
             auto held = RootFolder::open(root);
             return held ? log_error(*held, error) : held.error().text();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        fs::create_directories(dir / "root");
        testing::write_file(dir / "elsewhere", "unchanged\n");
        fs::create_hard_link(dir / "elsewhere", dir / "root" / "launcher.log");
        EXPECT_EQ(c.log(dir / "root", Error("Download stopped.")), "Download stopped.");

        EXPECT_EQ(testing::read_file(dir / "elsewhere"), "unchanged\n");
        // A count of 1 shows the journal name no longer refers to the other file.
        EXPECT_EQ(fs::hard_link_count(dir / "elsewhere"), 1u);
        const std::string journal = testing::read_file(dir / "root" / "launcher.log");
        std::smatch match;
        // The journal holds only the new line, so it was started fresh rather than appended to the
        // linked bytes.
        ASSERT_TRUE(std::regex_match(journal, match, kLine)) << journal;
        EXPECT_EQ(match[2], "Download stopped.");
    }
}

TEST(WithContext, PutsTheSentenceOverTheSystemError) {
    // The failure holds only the OS error; with_context puts the sentence in front and keeps
    // os_code readable.
    Expected<int> failed = Error::from_os(ENOSPC);
    auto wrapped = with_context(std::move(failed), "Could not finish copying the game folder.");
    ASSERT_FALSE(wrapped.ok());
    EXPECT_EQ(wrapped.error().text(),
              "Could not finish copying the game folder.: No space left on device (os error 28)");
    EXPECT_EQ(wrapped.error().os_code(), ENOSPC);

    // Successful values, including void ones, pass through unchanged, and the sentence is ignored.
    EXPECT_EQ(*with_context(Expected<int>(7), "unused"), 7);
    EXPECT_TRUE(with_context(Expected<void>(), "unused").ok());
}

}  // namespace
}  // namespace vorlen
