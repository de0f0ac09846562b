#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/fuse_mount.h"
#include "support/run_program.h"
#include "support/served_release.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

const std::string kHost = std::string(VORLEN_BINARY_DIR) + "/engine-host";

// Game partitions formatted NTFS or exFAT are mounted through FUSE, and
// FUSE refuses calls a local filesystem allows (a rename that must not
// replace, for one). The whole life of an installation on such a mount:
// install, verify, update, damage, repair. A machine where FUSE cannot be
// mounted fails here with the reason, since what it would skip is exactly
// what players' partitions need.
TEST(EngineHostOnFuse, InstallsVerifiesUpdatesAndRepairsOnAFuseMount) {
    testing::ServedRelease release({{"data/a.bin", std::string(70'000, 'a')}, {"b.txt", "bee"}});
    const fs::path scratch = release.root().parent_path() / "fuse";
    fs::create_directories(scratch / "backing");
    fs::create_directories(scratch / "mount");
    const testing::FuseMount mount(scratch / "backing", scratch / "mount");
    ASSERT_TRUE(mount.mounted()) << mount.reason();
    const fs::path root = mount.path() / "library";

    const auto config = release.write_config_document();
    auto host = [&](const std::string& command) {
        return testing::run_program({kHost, "--config", config.string(), "--root", root.string(), "--ca-file",
                                     release.server().ca_file().string(), command});
    };
    // The installed version, once verify has found it intact.
    auto verified_directory = [&](const std::string& version) -> std::string {
        auto verified = host("verify");
        EXPECT_EQ(verified.exit_code, 0) << verified.err;
        if (verified.exit_code != 0) return {};
        const auto answer = nlohmann::json::parse(verified.out);
        EXPECT_EQ(answer.at("version"), version);
        return answer.at("directory").get<std::string>();
    };

    auto installed = host("install");
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(nlohmann::json::parse(installed.out).at("installed"), "1.0.1");
    ASSERT_FALSE(verified_directory("1.0.1").empty());

    release.publish({{"data/a.bin", std::string(70'000, 'a')}, {"b.txt", "bee, updated"}, {"maps/c.bin", "sea"}}, 2);
    auto updated = host("install");
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    EXPECT_EQ(nlohmann::json::parse(updated.out).at("installed"), "1.0.2");
    const std::string directory = verified_directory("1.0.2");
    ASSERT_FALSE(directory.empty());
    const fs::path game = root / "versions" / directory / "game";
    EXPECT_EQ(testing::read_file(game / "maps/c.bin"), "sea");

    testing::write_file(game / "b.txt", "bee, damaged");
    auto damaged = host("verify");
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_EQ(damaged.last_error_line(), "A game file is missing or damaged: b.txt. Use Repair files.");
    auto repaired = host("install");
    ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
    const std::string after_repair = verified_directory("1.0.2");
    ASSERT_FALSE(after_repair.empty());
    EXPECT_EQ(testing::read_file(root / "versions" / after_repair / "game" / "b.txt"), "bee, updated");
}

}  // namespace
}  // namespace vorlen
