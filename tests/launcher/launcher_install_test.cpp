/*
 * Tests the launcher install steps: check_launcher_binary accepting an x86-64 ELF and refusing
 * other bytes, write_private_launcher staging a build in a folder only its owner can use,
 * replace_launcher swapping the target whole or leaving it as it was, and apply_launcher_update
 * doing the swap and then a restart. The test program itself is the valid ELF, read through
 * /proc/self/exe, so no fixture binary is needed.
 */
#include "launcher/launcher_install.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vorlen {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string own_executable() { return read_file("/proc/self/exe"); }

TEST(LauncherInstallTest, AcceptsOnlyAnX8664Elf) {
    const std::string elf = own_executable();
    ASSERT_GT(elf.size(), 64u);
    EXPECT_TRUE(check_launcher_binary(elf).ok());

    // Each refused case below is the valid executable with one header byte changed, so its refusal
    // can only come from that byte.
    auto changed = [&](std::size_t offset, char value) {
        std::string copy = elf;
        copy[offset] = value;
        return copy;
    };
    const std::pair<const char*, std::string> refused[] = {
        {"empty", ""},
        {"header cut short", elf.substr(0, 40)},
        {"shell script", "#!/bin/sh\nexec true\n" + std::string(64, ' ')},
        {"32-bit class", changed(4, 1)},
        {"big-endian", changed(5, 2)},
        {"another machine (AArch64)", changed(18, static_cast<char>(183))},
    };
    // Every refusal, whatever its cause, must answer the same error text.
    for (const auto& [name, bytes] : refused) {
        auto checked = check_launcher_binary(bytes);
        ASSERT_FALSE(checked.ok()) << name;
        EXPECT_EQ(checked.error().text(), "invalid updater binary format") << name;
    }
}

TEST(LauncherInstallTest, WritesTheBuildIntoAPrivateFolder) {
    TempDir dir;
    auto written = write_private_launcher(std::string("new build"), dir.path());
    ASSERT_TRUE(written.ok()) << written.error().text();
    EXPECT_EQ(read_file(*written), "new build");
    struct stat folder {};
    ASSERT_EQ(::stat(written->parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat file {};
    ASSERT_EQ(::stat(written->c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0700u);

    // A parent folder that does not exist makes staging fail before anything is written.
    auto missing = write_private_launcher(std::string("x"), dir / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "failed to create temporary directory");
}

TEST(LauncherInstallTest, ReplacesTheLauncherWholeOrNotAtAll) {
    TempDir dir;
    write_file(dir / "vorlen-launcher", "old build");
    write_file(dir / "new", "new build");
    ASSERT_TRUE(replace_launcher(dir / "new", dir / "vorlen-launcher").ok());
    EXPECT_EQ(read_file(dir / "vorlen-launcher"), "new build");
    struct stat file {};
    ASSERT_EQ(::stat((dir / "vorlen-launcher").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0755u);
    // No leftover ".vorlen-launcher.update" file may remain beside the target once the swap has
    // succeeded.
    EXPECT_FALSE(std::filesystem::exists(dir / ".vorlen-launcher.update"));

    // A target that cannot be replaced (a folder stands in its place) stays as it was.
    std::filesystem::create_directory(dir / "blocked");
    write_file(dir / "blocked" / "inside", "kept");
    auto failed = replace_launcher(dir / "new", dir / "blocked");
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().text().starts_with("failed to replace the launcher: ")) << failed.error().text();
    EXPECT_EQ(read_file(dir / "blocked" / "inside"), "kept");
    // A failed swap must not leave its staged copy behind either.
    EXPECT_FALSE(std::filesystem::exists(dir / ".blocked.update"));
}

TEST(LauncherInstallTest, ApplyModeReplacesRemovesTheStagedCopyAndRestarts) {
    TempDir dir;
    write_file(dir / "vorlen-launcher", "old build");
    const std::string marker = (dir / "restarted").string();
    // The staged build is a shell script that writes a marker file, so the restart can be seen
    // from outside: the marker only appears if the swapped-in script is run.
    auto staged = write_private_launcher("#!/bin/sh\necho restarted > '" + marker + "'\n", dir.path());
    ASSERT_TRUE(staged.ok()) << staged.error().text();

    EXPECT_EQ(apply_launcher_update(*staged, dir / "vorlen-launcher"), 0);
    // Apply mode deletes the whole private folder the staged build lived in, not just the file.
    EXPECT_FALSE(std::filesystem::exists(staged->parent_path()));
    // A hang guard only: the restarted program writes its marker when it runs.
    for (int i = 0; i < 1200 && read_file(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(marker), "restarted\n");

    // A staged path that does not exist makes apply mode answer 1 instead of 0.
    EXPECT_EQ(apply_launcher_update(dir / "absent", dir / "vorlen-launcher"), 1);
}

}  // namespace
}  // namespace vorlen
