#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/path_safety.h"
#include "launcher/builtin_config.h"
#include "launcher/setup.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

using testing::TempDir;

class Setup : public ::testing::Test {
protected:
    Setup() : data_dir_(dir_ / "data" / "games.maravelvorlen.launcher") {}

    Expected<ManagedState> run(std::string_view document = builtin_launcher_config()) {
        SetupInputs inputs{document,
                           [this](const std::string& name) -> std::optional<std::string> {
                               if (name == "XDG_DATA_HOME") return (dir_ / "data").string();
                               return std::nullopt;
                           },
                           "games.maravelvorlen.launcher", "linux-x86_64", HttpClientSettings{}};
        return setup_launcher(inputs);
    }

    void write_preference(const std::string& content) {
        std::filesystem::create_directories(data_dir_);
        testing::write_file(data_dir_ / "library-location.json", content);
    }

    TempDir dir_;
    std::filesystem::path data_dir_;
};

TEST_F(Setup, WithoutAPreferenceTheRootIsTheLibraryAndNothingIsCreated) {
    auto managed = run();
    ASSERT_TRUE(managed.ok()) << managed.error().text();
    EXPECT_EQ(managed->app.data_dir, data_dir_);
    EXPECT_EQ(managed->app.context->with_lock([](EngineContext& c) { return c.root; }), data_dir_ / "library");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data"));
    EXPECT_FALSE(managed->app.operation->load());
    EXPECT_FALSE(managed->app.release_check->load());
    EXPECT_FALSE(managed->app.launcher_update_check->load());
    EXPECT_TRUE(managed->links.table.has_value());
}

TEST_F(Setup, APreferenceIsReadWithinItsBoundsOrStartUpFails) {
    const auto chosen = (dir_ / "games" / "maravelvorlen").string();
    const std::string valid = R"({"path":")" + chosen + R"("})";
    // Padded with white space to the size under test.
    auto padded = [&](std::size_t size) { return valid + std::string(size - valid.size(), ' '); };

    struct Case {
        std::string content;
        std::string error;  // empty: accepted
    } cases[] = {
        {valid, ""},
        {padded(16'383), ""},
        {padded(16'384), "Invalid game folder preference."},
        {R"({"path":"games/maravelvorlen"})", "Invalid game folder preference."},
        {R"({"path":""})", "Invalid game folder preference."},
        {"{}", "missing field `path` at line 1 column 2"},
        {R"({"path":")" + chosen + R"(","other":1})", "unknown field `other`, expected `path` at line 1 column"},
        {valid + " x", "trailing characters at line 1 column"},
        {"\xEF\xBB\xBF" + valid, "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        write_preference(c.content);
        auto managed = run();
        if (c.error.empty()) {
            ASSERT_TRUE(managed.ok()) << managed.error().text();
            EXPECT_EQ(managed->app.context->with_lock([](EngineContext& e) { return e.root; }), chosen);
        } else {
            ASSERT_FALSE(managed.ok()) << c.content.substr(0, 60);
            EXPECT_EQ(managed.error().text().substr(0, c.error.size()), c.error) << c.content.substr(0, 60);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(chosen));
}

TEST_F(Setup, LinksOnTheWayToThePreferenceOrTheRootStopStartUp) {
    // The data folder below a link.
    std::filesystem::create_directories(dir_ / "real");
    std::filesystem::create_symlink(dir_ / "real", dir_ / "data");
    auto managed = run();
    ASSERT_FALSE(managed.ok());
    EXPECT_EQ(managed.error().text(), kSymbolicLinkInPath);

    // A preferred root that passes through a link.
    std::filesystem::remove(dir_ / "data");
    std::filesystem::create_symlink(dir_ / "real", dir_ / "link");
    write_preference(R"({"path":")" + (dir_ / "link" / "maravelvorlen").string() + R"("})");
    managed = run();
    ASSERT_FALSE(managed.ok());
    EXPECT_EQ(managed.error().text(), kSymbolicLinkInPath);
}

TEST_F(Setup, AConfigurationThatDoesNotReadStopsStartUp) {
    auto managed = run(R"({"id":"maravelvorlen","platforms":{}})");
    ASSERT_FALSE(managed.ok());
    EXPECT_EQ(managed.error().text().rfind("missing field `channel` at line 1 column ", 0), 0u) << managed.error().text();
}

}  // namespace
}  // namespace vorlen
