#include "engine/installed_file_copier.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "net/sha256_hex.h"
#include "support/random_bytes.h"
#include "support/served_release.h"
#include "support/temp_dir.h"

namespace vorlen::prefetch {
namespace {

namespace fs = std::filesystem;
using vorlen::testing::read_file;
using vorlen::testing::write_file;

TEST(InstalledFileCopier, CopiesVerifiedPiecesAndReportsTheRest) {
    vorlen::testing::TempDir dir;
    const std::string a = vorlen::testing::random_bytes(70'000, 1), b = vorlen::testing::random_bytes(5'000, 2);
    write_file(dir / "one", "xx" + a);
    write_file(dir / "two", b);
    const std::string wanted = a + b;

    struct Case {
        const char* name;
        std::vector<LocalChunk> pieces;
        int access;  // how the target is opened
        bool copied;
    };
    const Case cases[] = {
        {"pieces of two files", {{dir / "one", 2, a.size()}, {dir / "two", 0, b.size()}}, O_RDWR, true},
        {"wrong offset", {{dir / "one", 1, a.size()}, {dir / "two", 0, b.size()}}, O_RDWR, false},
        {"source too short", {{dir / "one", 2, a.size()}, {dir / "two", 10, b.size()}}, O_RDWR, false},
        {"missing source", {{dir / "one", 2, a.size()}, {dir / "gone", 0, b.size()}}, O_RDWR, false},
        // The copy is hashed in place: a target that cannot be read back never passes.
        {"write-only target", {{dir / "one", 2, a.size()}, {dir / "two", 0, b.size()}}, O_WRONLY, false},
    };
    for (unsigned threads : {0u, 2u}) {
        platform::FileFlusher flusher(1, 4);
        CheckedFolders checked;
        std::vector<std::size_t> expected_failures;
        {
            InstalledFileCopier copier(threads, 2, flusher, checked);
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                const fs::path target = dir / ("target" + std::to_string(i));
                platform::UniqueFd fd(::open(target.c_str(), cases[i].access | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
                ASSERT_TRUE(fd.valid());
                copier.submit({i, std::move(fd), cases[i].pieces, sha256_hex(wanted)});
                if (!cases[i].copied) expected_failures.push_back(i);
            }
            while (!copier.wait_for(std::chrono::milliseconds(100))) {}
            EXPECT_EQ(copier.failed_files(), expected_failures) << threads;
        }
        EXPECT_TRUE(flusher.finish().ok());
        EXPECT_EQ(read_file(dir / "target0"), wanted) << threads;
    }
}

}  // namespace
}  // namespace vorlen::prefetch
