/*
 * Tests setup_launcher. It reads the launcher configuration document, places the data folder under
 * XDG_DATA_HOME and the launcher id, takes the game root from an optional library-location.json
 * preference or falls back to the library folder, and registers the updater from the context's
 * "updater" entry when the document has a feed. The Setup fixture runs each call against a fixed
 * environment inside a temporary folder, so nothing depends on the real machine. Failure cases
 * compare the exact error text or its prefix. A last test feeds find_game_root special file-system
 * entries in place of the preference.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "context/app_context.h"
#include "engine/path_safety.h"
#include "launcher/builtin_config.h"
#include "launcher/launcher_update_commands.h"
#include "launcher/setup.h"
#include "support/recording_event_sink.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

using testing::TempDir;

class Setup : public ::testing::Test {
protected:
    // This is the folder setup is expected to use: XDG_DATA_HOME joined with the launcher id.
    // write_preference puts the preference file here.
    Setup() : data_dir_(dir_ / "data" / "games.maravelvorlen.launcher") {}

    // By default a run uses the built-in document and the context's updater entry; tests pass
    // other values to make setup fail.
    Expected<ManagedState> run(std::string_view document = builtin_launcher_config(),
                               nlohmann::ordered_json updater_settings = builtin_updater_settings()) {
        SetupInputs inputs{document,
                           [this](const std::string& name) -> std::optional<std::string> {
                               if (name == "XDG_DATA_HOME") return (dir_ / "data").string();
                               return std::nullopt;
                           },
                           "games.maravelvorlen.launcher", "linux-x86_64", HttpClientSettings{}};
        inputs.updater_settings = std::move(updater_settings);
        inputs.update_host.launcher_executable = dir_ / "bin" / "vorlen-launcher";
        return setup_launcher(inputs);
    }

    // The "updater" entry of the launcher's own application context.
    static nlohmann::ordered_json builtin_updater_settings() {
        auto context = context::create_app_context(context::builtin_asset_table());
        EXPECT_TRUE(context.ok());
        // The result is null when the context fails or has no "updater" entry, because value()
        // falls back to the given default.
        return context.ok() ? context->plugin_settings.value("updater", nlohmann::ordered_json()) : nullptr;
    }

    void write_preference(const std::string& content) {
        // The preference's folder must be created here, since setup itself creates nothing.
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
    // The root is read under the context's lock; without a preference it is the library folder
    // inside the data folder.
    EXPECT_EQ(managed->app.context->with_lock([](EngineContext& c) { return c.root; }), data_dir_ / "library");
    // Not even the data folder is made, because setup only reads.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data"));
    EXPECT_FALSE(managed->app.operation->load());
    EXPECT_FALSE(managed->app.release_check->load());
    EXPECT_FALSE(managed->app.launcher_update_check->load());
    EXPECT_TRUE(managed->links.table.has_value());
}

TEST_F(Setup, APreferenceIsReadWithinItsBoundsOrStartUpFails) {
    // This folder is never created: an absolute preference is accepted without the folder
    // existing, which is checked at the end.
    const auto chosen = (dir_ / "games" / "maravelvorlen").string();
    const std::string valid = R"({"path":")" + chosen + R"("})";
    // Padded with white space to the size under test.
    auto padded = [&](std::size_t size) { return valid + std::string(size - valid.size(), ' '); };

    struct Case {
        std::string content;
        // Only this prefix of the error is compared, because some parser messages go on to a
        // column number.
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
    // Each case rewrites the same preference file, and run() is called again from scratch each
    // time.
    for (const auto& c : cases) {
        write_preference(c.content);
        auto managed = run();
        if (c.error.empty()) {
            ASSERT_TRUE(managed.ok()) << managed.error().text();
            EXPECT_EQ(managed->app.context->with_lock([](EngineContext& e) { return e.root; }), chosen);
        } else {
            ASSERT_FALSE(managed.ok()) << c.content.substr(0, 60);
            // A relative path, an empty path, missing or unknown fields, trailing text and extra
            // leading bytes are all refused. Apart from the size and path cases, the texts come
            // from the document reader.
            EXPECT_EQ(managed.error().text().substr(0, c.error.size()), c.error) << c.content.substr(0, 60);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(chosen));
}

TEST_F(Setup, LinksOnTheWayToThePreferenceOrTheRootStopStartUp) {
    // The data folder below a link.
    std::filesystem::create_directories(dir_ / "real");
    // The data folder itself is a link, so setup fails before it reads any preference.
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
    // rfind with position 0 tests whether the text starts with this prefix, since the column
    // number after it is not fixed.
    EXPECT_EQ(managed.error().text().rfind("missing field `channel` at line 1 column ", 0), 0u)
        << managed.error().text();
}

TEST_F(Setup, TheUpdaterIsRegisteredFromTheContextOnlyWhenAFeedIsConfigured) {
    // The built-in configuration has a feed; the context's entry registers.
    const auto entry = builtin_updater_settings();
    auto managed = run();
    ASSERT_TRUE(managed.ok()) << managed.error().text();
    ASSERT_TRUE(managed->updater.has_value());
    // The endpoint and key come from the context's entry, while the launcher executable comes from
    // the update host in the inputs.
    EXPECT_EQ(managed->updater->settings.endpoints, std::vector<std::string>{entry["endpoints"][0].get<std::string>()});
    EXPECT_EQ(managed->updater->settings.pubkey, entry["pubkey"].get<std::string>());
    EXPECT_EQ(managed->updater->settings.install_mode, "passive");
    EXPECT_EQ(managed->updater->host.launcher_executable, dir_ / "bin" / "vorlen-launcher");

    // Without a feed nothing reads the entry, not even a broken one, and both
    // commands say that this build has no launcher updates.
    auto document = nlohmann::ordered_json::parse(builtin_launcher_config());
    document.erase("launcherUpdate");
    // A null updater entry is refused when it is read (see the next test), so success here shows
    // that nothing read it.
    managed = run(document.dump(), nullptr);
    ASSERT_TRUE(managed.ok()) << managed.error().text();
    EXPECT_FALSE(managed->updater.has_value());
    // Both commands refuse, each with its own text, and the refused install leaves the operation
    // flag clear.
    auto checked = check_launcher_update(managed->app, nullptr);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().text(), "Launcher updates are not configured in this build.");
    testing::RecordingEventSink events;
    auto installed = install_launcher_update(managed->app, "0.1.9", events, nullptr);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().text(), "Launcher updates are not configured.");
    EXPECT_FALSE(managed->app.operation->load());
}

TEST_F(Setup, AnUpdaterEntryThePluginCannotReadStopsStartUp) {
    // The valid key comes from the built-in entry, so in each case only the field under test is
    // wrong.
    const std::string key = builtin_updater_settings()["pubkey"];
    using json = nlohmann::ordered_json;
    const std::pair<json, std::string> cases[] = {
        {nullptr, "invalid type: null, expected struct Config"},
        {json::array(), "invalid type: sequence, expected struct Config"},
        {json{{"endpoints", json::array()}}, "missing field `pubkey`"},
        {json{{"pubkey", 5}}, "invalid type: integer `5`, expected a string"},
        {json{{"pubkey", key}, {"endpoints", "https://example.com/latest.json"}},
         "invalid type: string \"https://example.com/latest.json\", expected a sequence"},
        {json{{"pubkey", key}, {"endpoints", json::array({"not a url"})}},
         "invalid value: string \"not a url\", expected a URL"},
        {json{{"pubkey", key}, {"windows", json{{"installMode", "silent"}}}},
         "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
        {json{{"pubkey", key}, {"windows", true}}, "invalid type: boolean `true`, expected struct WindowsConfig"},
    };
    for (const auto& [entry, reason] : cases) {
        auto managed = run(builtin_launcher_config(), entry);
        ASSERT_FALSE(managed.ok()) << entry.dump();
        // Every reason appears after the fixed prefix naming the updater plugin.
        EXPECT_EQ(managed.error().text(), "failed to initialize plugin `updater`: " + reason) << entry.dump();
    }

    // What the reader leaves to the commands: no endpoints, another mode,
    // keys it does not know.
    auto managed = run(builtin_launcher_config(),
                       json{{"pubkey", key}, {"windows", json{{"installMode", "quiet"}}}, {"dialog", 1}});
    // This entry is accepted: it has no endpoints, uses the "quiet" mode and carries an unknown
    // "dialog" key.
    ASSERT_TRUE(managed.ok()) << managed.error().text();
    ASSERT_TRUE(managed->updater.has_value());
    EXPECT_TRUE(managed->updater->settings.endpoints.empty());
    EXPECT_EQ(managed->updater->settings.install_mode, "quiet");
}

TEST(GamePreference, AnythingButAnOrdinaryFileIsRefusedAtOnce) {
    for (const auto& special : testing::special_cases()) {
        SCOPED_TRACE(special.name);
        testing::TempDir dir;
        const auto preference = dir / "library-location.json";
        testing::plant_special(preference, special.entry);
        // root starts as an error, so a lookup that never ran still fails the check below.
        Expected<std::filesystem::path> root = Error("not run");
        // Only for a named pipe is the preference path given to returns_promptly; for every other
        // entry an empty path is passed.
        const auto pipe = special.entry == testing::SpecialEntry::named_pipe ? preference : std::filesystem::path();
        EXPECT_TRUE(testing::returns_promptly([&] { root = find_game_root(dir.path()); }, pipe));
        ASSERT_FALSE(root.ok());
        const std::string text = root.error().text();
        // Either text is accepted, because some special entries are refused by the link check
        // rather than the file-type check.
        EXPECT_TRUE(text.find("not a regular file") != std::string::npos || text == kSymbolicLinkInPath) << text;
    }
}

}  // namespace
}  // namespace vorlen
