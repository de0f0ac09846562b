/*
 * Checks open_regular_file and read_at_most. Each of five open modes is crossed with every special
 * entry, and each attempt must fail promptly with text naming what the path is. Ordinary files
 * open blocking and close-on-exec, a missing file gives ENOENT, and an exclusive creation over
 * anything gives EEXIST. read_at_most returns at most one byte beyond its bound.
 */
#include "platform/regular_file.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

using testing::SpecialEntry;

// One way of opening: its flags and link policy, with a name for the trace.
struct OpenCase {
    std::string name;
    int flags;
    LinkPolicy links;
};

const OpenCase kOpenCases[] = {
    {"ReadRefusingLinks", O_RDONLY, LinkPolicy::refuse},
    {"ReadFollowingLinks", O_RDONLY, LinkPolicy::follow},
    {"CreateForWriting", O_WRONLY | O_CREAT | O_TRUNC, LinkPolicy::refuse},
    {"Append", O_WRONLY | O_CREAT | O_APPEND, LinkPolicy::refuse},
    {"ReadWrite", O_RDWR | O_CREAT, LinkPolicy::refuse},
};

TEST(RegularFile, EveryOpenRefusesWhatIsNotAnOrdinaryFileAtOnce) {
    for (const auto& open_case : kOpenCases) {
        for (const auto& special : testing::special_cases()) {
            SCOPED_TRACE(open_case.name + " of " + special.name);
            testing::TempDir dir;
            const auto path = dir / "state.json";
            testing::plant_special(path, special.entry);
            // Preset to an error, so a call that never ran cannot pass.
            Expected<UniqueFd> opened = Error("not run");
            const auto pipe = special.entry == SpecialEntry::named_pipe ? path : std::filesystem::path();
            EXPECT_TRUE(testing::returns_promptly(
                [&] { opened = open_regular_file(path, open_case.flags, open_case.links, 0644); }, pipe));
            ASSERT_FALSE(opened.ok());
            // Pipes and folders are named by kind. For other entries, refusing links reports a
            // symbolic link and following them reports a device.
            const std::string expected =
                special.entry == SpecialEntry::named_pipe ? " is a named pipe, not a regular file"
                : special.entry == SpecialEntry::folder   ? " is a folder, not a regular file"
                : open_case.links == LinkPolicy::refuse   ? " is a symbolic link, not a regular file"
                                                          : " is a device, not a regular file";
            EXPECT_EQ(opened.error().text(), path.string() + expected);
        }
    }
}

TEST(RegularFile, OrdinaryFilesOpenBlockingAndMissingOnesGiveTheSystemError) {
    testing::TempDir dir;
    testing::write_file(dir / "kept", "bytes");
    auto read = open_regular_file(dir / "kept", O_RDONLY, LinkPolicy::refuse);
    ASSERT_TRUE(read.ok()) << read.error().text();
    // O_NONBLOCK is not left set on the result, and FD_CLOEXEC is set.
    EXPECT_EQ(::fcntl(read->get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(read->get(), F_GETFD) & FD_CLOEXEC, 0);

    std::filesystem::create_symlink(dir / "kept", dir / "link");
    // With LinkPolicy::follow, a link to an ordinary file opens.
    EXPECT_TRUE(open_regular_file(dir / "link", O_RDONLY, LinkPolicy::follow).ok());

    auto created = open_regular_file(dir / "new", O_WRONLY | O_CREAT | O_EXCL, LinkPolicy::refuse, 0600);
    EXPECT_TRUE(created.ok());

    auto missing = open_regular_file(dir / "missing", O_RDONLY, LinkPolicy::refuse);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().os_code(), ENOENT);

    // An exclusive creation that meets anything keeps the system's EEXIST,
    // which name-drawing writers retry on.
    testing::plant_special(dir / "pipe", testing::SpecialEntry::named_pipe);
    // Exclusive creation over an existing file or a named pipe both keep EEXIST rather than a "not
    // a regular file" error.
    for (const char* name : {"kept", "pipe"}) {
        auto taken = open_regular_file(dir / name, O_WRONLY | O_CREAT | O_EXCL, LinkPolicy::refuse, 0600);
        ASSERT_FALSE(taken.ok());
        EXPECT_EQ(taken.error().os_code(), EEXIST) << name;
    }
}

TEST(RegularFile, ReadAtMostStopsOneByteAfterTheBound) {
    testing::TempDir dir;
    // Bound 4 gives 0 bytes for "", 4 for "abcd" and 5 for "abcde" or 200,000 bytes. Bound 150,000
    // gives 150,001. The one extra byte shows that the content went past the bound.
    const struct {
        std::string content;
        std::uint64_t limit;
        std::size_t read;
    } cases[] = {{"", 4, 0},
                 {"abcd", 4, 4},
                 {"abcde", 4, 5},
                 {std::string(200'000, 'x'), 4, 5},
                 {std::string(200'000, 'x'), 150'000, 150'001}};
    for (const auto& c : cases) {
        testing::write_file(dir / "f", c.content);
        auto fd = open_regular_file(dir / "f", O_RDONLY, LinkPolicy::refuse);
        ASSERT_TRUE(fd.ok());
        auto bytes = read_at_most(fd->get(), c.limit);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes->size(), c.read);
        EXPECT_EQ(*bytes, c.content.substr(0, c.read));
    }
}

}  // namespace
}  // namespace vorlen::platform
