#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

const std::string kHost = std::string(VORLEN_BINARY_DIR) + "/engine-host";

class EngineHost : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = dir_ / "launcher.json";
        testing::write_file(config_, R"({
  "id": "maravelvorlen",
  "channel": "stable",
  "releaseBaseUrl": "https://releases.invalid/maravelvorlen/game/",
  "publicKey": "0000000000000000000000000000000000000000000000000000000000000000",
  "platforms": {}
})");
    }

    testing::ProgramResult host(std::vector<std::string> args) {
        args.insert(args.begin(), kHost);
        return testing::run_program(args);
    }

    testing::TempDir dir_;
    fs::path config_;
};

TEST_F(EngineHost, StatusOfAnEmptyRoot) {
    const auto root = dir_ / "library";
    auto result = host({"--config", config_.string(), "--root", root.string(), "status"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "{\"installed\":null,\"installPath\":\"" + root.string() +
                              "\",\"configured\":true,\"platform\":\"linux-x86_64\",\"running\":false}\n");
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(root));  // asking never creates the root
}

TEST_F(EngineHost, StatusReportsTheInstalledVersionAndTheChosenPlatform) {
    const auto root = dir_ / "library";
    fs::create_directories(root);
    testing::write_file(root / "state.json", "{\"current\":{\"directory\":\"" + std::string(64, 'c') +
                                                 "-1\",\"version\":\"1.4.0\",\"sequence\":7},\"highestSequence\":7}");
    auto result = host({"--root", root.string(), "--platform", "windows-x86_64", "--config", config_.string(),
                        "status"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "{\"installed\":\"1.4.0\",\"installPath\":\"" + root.string() +
                              "\",\"configured\":true,\"platform\":\"windows-x86_64\",\"running\":false}\n");
}

TEST_F(EngineHost, FailurePrintsTheFullTextLastAndExitsWithOne) {
    const auto root = dir_ / "library";
    fs::create_directories(root);
    testing::write_file(root / "state.json", "{}");
    struct Case {
        std::vector<std::string> args;
        std::string last_line_prefix;
    };
    const Case cases[] = {
        {{"--config", config_.string(), "--root", root.string(), "status"},
         "Installation state is damaged. Keep your game files and contact support.: missing field `highestSequence`"},
        // The usage text ends with the indented list of commands.
        {{"--config", config_.string(), "--root", root.string(), "frobnicate"}, "  "},
        {{"--config", config_.string(), "status"}, "missing option --root"},
        {{"--config", config_.string(), "--root", root.string()}, "missing command"},
        {{"--config", (dir_ / "absent.json").string(), "--root", root.string(), "status"},
         "cannot read the configuration"},
    };
    for (const auto& c : cases) {
        auto result = host(c.args);
        EXPECT_EQ(result.exit_code, 1) << c.last_line_prefix;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.last_error_line().starts_with(c.last_line_prefix)) << result.err;
    }
}

}  // namespace
}  // namespace vorlen
