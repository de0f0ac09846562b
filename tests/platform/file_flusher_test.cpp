#include "platform/file_flusher.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vorlen::platform {
namespace {

UniqueFd create(const std::filesystem::path& path) {
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

TEST(FileFlusher, FlushesEveryFileAndReportsTheEarliestFailure) {
    testing::TempDir dir;
    for (const FlushWay way : {FlushWay::each_file, FlushWay::whole_filesystem}) {
        for (unsigned threads : {0u, 3u}) {
            FileFlusher flusher(threads, 2, way, dir.path());
            for (int i = 0; i < 20; ++i) {
                UniqueFd file = create(dir.path() / ("f" + std::to_string(i)));
                ASSERT_TRUE(file.valid());
                ASSERT_EQ(::write(file.get(), "data", 4), 4);
                ASSERT_TRUE(flusher.submit(std::move(file)).ok()) << threads;
            }
            EXPECT_TRUE(flusher.finish().ok()) << threads;

            // Flushing a closed descriptor fails with EBADF: the first such
            // file is the one reported, at submit once known and by finish in
            // any case.
            (void)flusher.submit(UniqueFd(-1));
            (void)flusher.submit(UniqueFd(create(dir.path() / "after").release()));
            auto finished = flusher.finish();
            ASSERT_FALSE(finished.ok()) << threads;
            EXPECT_EQ(finished.error().os_code(), EBADF) << threads;
            EXPECT_FALSE(flusher.submit(create(dir.path() / "later")).ok()) << threads;
        }
    }
}

// A whole-filesystem flush needs its folder: one that cannot be opened makes
// the install fail rather than pass unflushed.
TEST(FileFlusher, AFolderThatCannotBeOpenedFailsTheWholeFilesystemFlush) {
    testing::TempDir dir;
    FileFlusher flusher(2, 2, FlushWay::whole_filesystem, dir / "absent");
    (void)flusher.submit(create(dir / "written"));
    auto finished = flusher.finish();
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().os_code(), ENOENT);
}

}  // namespace
}  // namespace vorlen::platform
