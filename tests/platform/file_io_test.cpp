/*
 * Checks the descriptor I/O helpers. Through a pipe, write_all and read_to_end must move every
 * byte despite partial transfers, and read_up_to reports the end as 0. read_up_to_at reads at an
 * offset without moving the file position. Failures on a bad descriptor carry EBADF.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

// More than a pipe holds, so writes and reads come back partial.
std::string big_text() {
    std::string text;
    // Appends "0,", "1,", ... until the text reaches at least 300,000 bytes.
    for (int i = 0; text.size() < 300'000; ++i) text += std::to_string(i) + ',';
    return text;
}

TEST(FileIo, PartialWritesAndReadsThroughAPipeMoveEveryByte) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    const std::string text = big_text();

    Expected<std::string> received = Error("not read");
    // The reader runs on its own thread because a full pipe would block write_all. Resetting
    // writer closes the write end, so read_to_end sees the end of input.
    std::thread read_side([&] { received = read_to_end(reader.get()); });
    const auto written = write_all(writer.get(), text);
    writer.reset();
    read_side.join();

    ASSERT_TRUE(written.ok()) << written.error().text();
    ASSERT_TRUE(received.ok()) << received.error().text();
    EXPECT_EQ(*received, text);
}

TEST(FileIo, ReadUpToStopsAtTheEndOfTheFile) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    ASSERT_TRUE(write_all(writer.get(), "abc").ok());
    writer.reset();

    char buffer[8];
    // Only 3 bytes were written into the 8-byte buffer, so the first call returns 3 and the next
    // returns 0.
    auto first = read_up_to(reader.get(), buffer);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(std::string(buffer, *first), "abc");
    auto at_end = read_up_to(reader.get(), buffer);
    ASSERT_TRUE(at_end.ok());
    EXPECT_EQ(*at_end, 0u);
}

TEST(FileIo, ReadUpToAtReadsFromTheOffsetToTheEndAndLeavesThePosition) {
    testing::TempDir dir;
    testing::write_file(dir / "f", "0123456789");
    UniqueFd file(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.valid());

    char buffer[8];
    // Offset 3 with a 4-byte span gives "3456". Offset 7 with 8 bytes gives the remaining "789",
    // and offset 20, past the end, gives 0.
    auto middle = read_up_to_at(file.get(), 3, std::span(buffer, 4));
    ASSERT_TRUE(middle.ok());
    EXPECT_EQ(std::string(buffer, *middle), "3456");
    auto tail = read_up_to_at(file.get(), 7, buffer);
    ASSERT_TRUE(tail.ok());
    EXPECT_EQ(std::string(buffer, *tail), "789");
    auto past = read_up_to_at(file.get(), 20, buffer);
    ASSERT_TRUE(past.ok());
    EXPECT_EQ(*past, 0u);
    // A plain read after the positioned reads still starts at 0, showing that the file position
    // was left alone.
    auto from_start = read_up_to(file.get(), std::span(buffer, 2));
    ASSERT_TRUE(from_start.ok());
    EXPECT_EQ(std::string(buffer, *from_start), "01");
    EXPECT_EQ(read_up_to_at(-1, 0, buffer).error().os_code(), EBADF);
}

TEST(FileIo, FailuresCarryTheSystemError) {
    char buffer[4];
    const auto read = read_up_to(-1, buffer);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().os_code(), EBADF);
    const auto written = write_all(-1, "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().os_code(), EBADF);
    EXPECT_FALSE(read_to_end(-1).ok());
}

}  // namespace
}  // namespace vorlen::platform
