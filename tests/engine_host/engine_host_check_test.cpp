/*
 * Runs the engine-host binary's check command against a served release. The configuration document
 * is built from that release's own config and written into a temporary folder. One test compares
 * the JSON output with what serialize_release_check gives for the served manifest and an empty
 * install state. The other checks that refusing the server's certificate fails before any request
 * reaches the server.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "launcher/release_check.h"
#include "support/run_program.h"
#include "support/served_release.h"

namespace vorlen {
namespace {

const std::string kHost = std::string(VORLEN_BINARY_DIR) + "/engine-host";

class EngineHostCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const LauncherConfig config = release_.config();
        // Only the test platform is listed, with the test executable and no arguments.
        nlohmann::json document = {
            {"id", config.id},
            {"channel", config.channel},
            {"releaseBaseUrl", *config.release_base_url},
            {"publicKey", *config.public_key},
            {"platforms",
             {{testing::kTestPlatform, {{"executable", testing::kTestExecutable}, {"args", nlohmann::json::array()}}}}},
        };
        config_ = dir_ / "launcher.json";
        testing::write_file(config_, document.dump());
    }

    testing::ProgramResult check(bool trust_test_authority) {
        std::vector<std::string> args{kHost,
                                      "--config",
                                      config_.string(),
                                      "--root",
                                      release_.root().string(),
                                      "--platform",
                                      testing::kTestPlatform};
        // Without --ca-file the host has no trust in the test server's certificate authority.
        if (trust_test_authority) {
            args.push_back("--ca-file");
            args.push_back(release_.server().ca_file().string());
        }
        args.push_back("check");
        return testing::run_program(args);
    }

    testing::TempDir dir_;
    testing::ServedRelease release_{{{"data/a.bin", std::string(5000, 'a')}}, 3};
    std::filesystem::path config_;
};

TEST_F(EngineHostCheck, AnswersTheOfferedReleaseAsJson) {
    auto result = check(true);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto& manifest = release_.built().manifest;
    // Output is the serialized check for the manifest against an empty state, plus one newline.
    EXPECT_EQ(result.out, serialize_release_check(make_release_check(manifest, InstallState{})) + "\n");
    auto answer = nlohmann::json::parse(result.out);
    EXPECT_EQ(answer["sequence"], 3);
    EXPECT_EQ(answer["updateAvailable"], true);
    // Exactly one request, for the platform's latest.json on the stable channel.
    EXPECT_EQ(release_.server().request_count("/releases/stable/linux-x86_64/latest.json"), 1u);
}

TEST_F(EngineHostCheck, AnUntrustedServerIsAFailure) {
    auto result = check(false);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    // The user text comes first, then a colon, then the transport error that names the server's
    // URL.
    EXPECT_TRUE(result.last_error_line().starts_with(
        "Cannot retrieve the release. Check your connection or try again later. Your installed game is unchanged.: "
        "error sending request for url (" +
        release_.server().base_url()))
        << result.last_error_line();
    // The certificate failure happens before the server records any request.
    EXPECT_EQ(release_.server().request_count(), 0u);
}

}  // namespace
}  // namespace vorlen
