/*
 * Exercises InstalledFileCopier, which builds each target file from byte ranges of existing local
 * files and checks the result against the expected SHA-256. Targets whose pieces fail to match or
 * cannot be read are reported by failed_files(), in submission order. When both pieces cover one
 * whole 0644 source, the target becomes the same file as the source and is reported by
 * linked_files() without being hashed. The copier runs with 0 and then 2 worker threads, polls
 * wait_for until done, and is destroyed before the FileFlusher is finished.
 */
#include "engine/installed_file_copier.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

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

// Returns only the permission bits. It returns 0 if stat fails, so a missing file never matches an
// expected mode.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

TEST(InstalledFileCopier, CopiesOrLinksVerifiedPiecesAndReportsTheRest) {
    vorlen::testing::TempDir dir;
    // Two random blocks from fixed seeds. "one" gets two extra leading bytes, so its copy of `a`
    // starts at offset 2.
    const std::string a = vorlen::testing::random_bytes(70'000, 1), b = vorlen::testing::random_bytes(5'000, 2);
    write_file(dir / "one", "xx" + a);
    write_file(dir / "two", b);
    write_file(dir / "whole", a + b);
    write_file(dir / "whole-executable", a + b);
    fs::permissions(dir / "whole-executable", fs::perms(0755));
    std::string damaged = a + b;
    // Flipping one bit keeps the size but changes the hash.
    damaged[10] ^= 1;
    write_file(dir / "whole-damaged", damaged);
    fs::permissions(dir / "whole", fs::perms(0644));
    fs::permissions(dir / "whole-damaged", fs::perms(0644));
    const std::string wanted = a + b;
    // Two chunks covering bytes [0, 70000) and [70000, 75000), which is the whole 75,000-byte
    // file.
    const auto split = [&](const fs::path& file) {
        return std::vector<LocalChunk>{{file, 0, a.size()}, {file, a.size(), b.size()}};
    };

    struct Case {
        const char* name;
        std::vector<LocalChunk> pieces;
        bool copied;
        bool linked = false;  // reported for the caller to hash last
    };
    // "wrong offset" reads one byte early and so fails the hash. "source too short" asks for bytes
    // 10 to 5010 of a 5,000-byte file.
    const Case cases[] = {
        {"pieces of two files", {{dir / "one", 2, a.size()}, {dir / "two", 0, b.size()}}, true},
        {"wrong offset", {{dir / "one", 1, a.size()}, {dir / "two", 0, b.size()}}, false},
        {"source too short", {{dir / "one", 2, a.size()}, {dir / "two", 10, b.size()}}, false},
        {"missing source", {{dir / "one", 2, a.size()}, {dir / "gone", 0, b.size()}}, false},
        {"an installed file whole", split(dir / "whole"), true, true},
        // Another mode: copied, so the installed file keeps its own.
        {"a whole file of another mode", split(dir / "whole-executable"), true},
        // Linked unhashed: the installed file may change until the switch,
        // so the caller hashes every linked file after the last write.
        {"a damaged whole file", split(dir / "whole-damaged"), true, true},
    };
    for (unsigned threads : {0u, 2u}) {
        platform::FileFlusher flusher(1, 4);
        auto root = RootFolder::open(dir.path());
        ASSERT_TRUE(root);
        std::vector<std::size_t> expected_failures;
        std::vector<std::size_t> expected_links;
        {
            InstalledFileCopier copier(threads, 2, flusher, *root);
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                const fs::path target = dir / ("target" + std::to_string(i));
                // Removes the previous round's target so each thread count builds every target
                // anew.
                fs::remove(target);
                copier.submit({i, target, false, wanted.size(), cases[i].pieces, sha256_hex(wanted)});
                if (!cases[i].copied) expected_failures.push_back(i);
                if (cases[i].linked) expected_links.push_back(i);
            }
            // Polls in 100 ms steps until wait_for reports that every submitted file is done.
            while (!copier.wait_for(std::chrono::milliseconds(100))) {}
            EXPECT_EQ(copier.failed_files(), expected_failures) << threads;
            auto linked = copier.linked_files();
            // Sorted before comparing, because linked files may be reported in any order when
            // threads run.
            std::sort(linked.begin(), linked.end());
            EXPECT_EQ(linked, expected_links) << threads;
        }
        EXPECT_TRUE(flusher.finish().ok());
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            const fs::path target = dir / ("target" + std::to_string(i));
            if (cases[i].linked) {
                EXPECT_TRUE(fs::equivalent(target, cases[i].pieces.front().path)) << threads;
            } else if (cases[i].copied) {
                EXPECT_EQ(read_file(target), wanted) << threads;
                // A copied target is 0644 even when its source was 0755.
                EXPECT_EQ(mode_of(target), 0644u) << threads;
            }
        }
        // The sources keep their own mode and bytes: the executable file was copied, not linked,
        // and the damaged one was only linked to.
        EXPECT_EQ(mode_of(dir / "whole-executable"), 0755u);
        EXPECT_EQ(read_file(dir / "whole-damaged"), damaged);
    }
}

}  // namespace
}  // namespace vorlen::prefetch
