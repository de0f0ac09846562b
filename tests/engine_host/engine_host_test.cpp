/*
 * Runs the engine-host binary with arguments and checks its exit code, its standard output and the
 * last line of standard error. SetUp writes a configuration with a release address, a key and no
 * platforms, and single tests rewrite it when they need platforms. In these cases a failure prints
 * nothing on stdout, ends stderr with the full error text and exits with 1. The cases cover status
 * of empty and installed roots, argument errors, launch-args per platform and graphics API, and
 * configuration paths that are not regular files.
 */
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/special_files.h"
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
        // The binary path goes first, as argv[0].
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
    // With no --platform the host reports linux-x86_64, and installPath echoes the root as given.
    EXPECT_EQ(result.out, "{\"installed\":null,\"installPath\":\"" + root.string() +
                              "\",\"configured\":true,\"platform\":\"linux-x86_64\",\"running\":false}\n");
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(root));  // asking never creates the root
}

TEST_F(EngineHost, StatusReportsTheInstalledVersionAndTheChosenPlatform) {
    const auto root = dir_ / "library";
    fs::create_directories(root);
    // The directory is 64 characters plus a -1 suffix.
    testing::write_file(root / "state.json", "{\"current\":{\"directory\":\"" + std::string(64, 'c') +
                                                 "-1\",\"version\":\"1.4.0\",\"sequence\":7},\"highestSequence\":7}");
    auto result =
        host({"--root", root.string(), "--platform", "windows-x86_64", "--config", config_.string(), "status"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "{\"installed\":\"1.4.0\",\"installPath\":\"" + root.string() +
                              "\",\"configured\":true,\"platform\":\"windows-x86_64\",\"running\":false}\n");
}

TEST_F(EngineHost, FailurePrintsTheFullTextLastAndExitsWithOne) {
    const auto root = dir_ / "library";
    fs::create_directories(root);
    // An empty object lacks highestSequence, so status fails with the damaged-state text followed
    // by the parser's detail.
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

TEST_F(EngineHost, LaunchArgsPrintsWhatTheGameWouldGetForEachChoice) {
    testing::write_file(config_, R"({
  "id": "maravelvorlen",
  "channel": "stable",
  "releaseBaseUrl": "https://releases.invalid/maravelvorlen/game/",
  "publicKey": "0000000000000000000000000000000000000000000000000000000000000000",
  "platforms": {
    "linux-x86_64": {"executable": "MaravelVorlen", "args": ["-screen-fullscreen", "1"]},
    "windows-x86_64": {"executable": "MaravelVorlen.exe", "args": ["-force-d3d11", "-popupwindow"]}
  }
})");
    const auto root = dir_ / "library";
    struct Case {
        std::string platform;
        std::string api;
        int exit_code;
        std::string out;       // on success
        std::string last_err;  // on failure: the last line of stderr
    };
    // Only Windows accepts an API override. dx12 and vulkan drop the configured -force-d3d11 and
    // append their own flag after the remaining arguments. The API name is case-sensitive, and a
    // platform missing from the configuration is unsupported.
    const Case cases[] = {
        {"linux-x86_64", "automatic", 0, R"(["-screen-fullscreen","1"])", ""},
        {"linux-x86_64", "vulkan", 1, "", "Graphics API overrides are only supported on Windows."},
        {"windows-x86_64", "automatic", 0, R"(["-force-d3d11","-popupwindow"])", ""},
        {"windows-x86_64", "dx12", 0, R"(["-popupwindow","-force-d3d12"])", ""},
        {"windows-x86_64", "vulkan", 0, R"(["-popupwindow","-force-vulkan"])", ""},
        {"macos-arm64", "automatic", 1, "", "Unsupported platform."},
        {"linux-x86_64", "DX12", 1, "",
         "unknown variant `DX12`, expected one of `automatic`, `vulkan`, `dx11`, `dx12`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform + " " + c.api);
        auto result = host(
            {"--config", config_.string(), "--root", root.string(), "--platform", c.platform, "launch-args", c.api});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        if (c.exit_code == 0) {
            EXPECT_EQ(result.out, c.out + "\n");
        } else {
            // The trailing newline is removed first, so rfind finds the break before the last
            // line. With no newline at all rfind gives npos, npos + 1 wraps to 0, and the whole
            // text is compared.
            std::string err = result.err;
            if (!err.empty() && err.back() == '\n') err.pop_back();
            EXPECT_EQ(err.substr(err.rfind('\n') + 1), c.last_err);
        }
    }
    EXPECT_FALSE(fs::exists(root));  // nothing is started or created
    // launch-args without an API argument fails.
    EXPECT_NE(host({"--config", config_.string(), "--root", root.string(), "launch-args"}).exit_code, 0);
}

TEST_F(EngineHost, AConfigurationThatIsNoOrdinaryFileFailsAtOnce) {
    for (const auto& special : testing::special_cases()) {
        SCOPED_TRACE(special.name);
        // Each special entry gets its own path, so earlier cases need no removal.
        const auto config = dir_ / ("config-" + special.name);
        testing::plant_special(config, special.entry);
        testing::ProgramResult result;
        // The path is handed to returns_promptly only for a named pipe. Other entries pass an
        // empty path.
        const auto pipe = special.entry == testing::SpecialEntry::named_pipe ? config : fs::path();
        EXPECT_TRUE(testing::returns_promptly(
            [&] {
                result = host({"--config", config.string(), "--root", (dir_ / "library").string(), "status"});
            },
            pipe));
        EXPECT_EQ(result.exit_code, 1);
        // The message names the path twice: once as the configuration it tried to read, and once
        // in the reason. The reason says what kind of entry was found and that it is not a regular
        // file.
        EXPECT_NE(result.err.find("cannot read the configuration " + config.string() + ": " + config.string() + " is "),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(", not a regular file"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace vorlen
