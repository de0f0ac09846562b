#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "make-release/release_builder.h"
#include "make-release/signing_key.h"
#include "support/https_test_server.h"
#include "window_session.h"

namespace vorlen::testing {
namespace {

using json = nlohmann::json;

// The launcher build "vorlen-launcher-window-test" looks for its release
// server on this loopback port and trusts the authority at this path.
const std::filesystem::path kWindowTestDir = VORLEN_WINDOW_TEST_DIR;

const char* const kSettle = R"(
    const settle = async (name, args = {}) => {
      try { return { ok: true, value: await window.vorlenShell.invoke(name, args) }; }
      catch (error) { return { ok: false, error }; }
    };)";

std::string last_journal_text(const std::filesystem::path& root) {
    std::string journal = read_file(root / "launcher.log");
    if (!journal.empty() && journal.back() == '\n') journal.pop_back();
    const auto line = journal.substr(journal.rfind('\n') == std::string::npos ? 0 : journal.rfind('\n') + 1);
    const auto text = line.find("} ");
    return text == std::string::npos ? line : line.substr(text + 2);
}

// A release signed with the build's test key, served on the build's port.
class ServedForWindow {
public:
    ServedForWindow() {
        auto key = release_builder::SigningKey::load(kWindowTestDir / "release-key.pem");
        if (!key) throw std::runtime_error(key.error().text());
        // The executable the configuration names for this platform.
        std::filesystem::create_directories(dir_ / "input");
        write_file(dir_ / "input" / "MaravelVorlen", std::string(300'000, 'v'));
        std::filesystem::permissions(dir_ / "input" / "MaravelVorlen", std::filesystem::perms::owner_all);
        write_file(dir_ / "input" / "data.pak", std::string(200'000, 'd'));
        release_builder::BuildOptions options;
        options.input = dir_ / "input";
        options.out = dir_ / "site" / "maravelvorlen" / "game";
        options.identity = {"maravelvorlen", "stable", "linux-x86_64", "1.4.0", 4, "Harbour lights"};
        options.chunk_size = 64 * 1024;
        auto built = release_builder::build_release(options, *key);
        if (!built) throw std::runtime_error(built.error().text());
        built_ = std::move(*built);
        server_ = std::make_unique<HttpsTestServer>(dir_ / "site", VORLEN_WINDOW_TEST_PORT);
        std::filesystem::copy_file(server_->ca_file(), kWindowTestDir / "ca.pem",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    TempDir dir_;
    release_builder::BuiltRelease built_;
    std::unique_ptr<HttpsTestServer> server_;
};

TEST(LauncherReleaseServer, ThePageChecksTheSignedReleaseThroughTheWindow) {
    ServedForWindow served;
    WindowSession session;
    auto launcher = session.start("vorlen-launcher-window-test");
    auto page = session.connect(launcher);
    // The journal goes into an existing game root only.
    const auto library = session.folders() / "data" / "games.maravelvorlen.launcher" / "library";
    std::filesystem::create_directories(library);

    auto outcome = page->eval(std::string(kSettle) + R"(
        return { status: await settle('get_status'), check: await settle('check_release') };)");
    ASSERT_EQ(outcome["status"]["ok"], true) << outcome.dump();
    EXPECT_EQ(outcome["status"]["value"]["configured"], true);
    ASSERT_EQ(outcome["check"]["ok"], true) << outcome.dump();
    const auto& check = outcome["check"]["value"];
    EXPECT_EQ(check["version"], "1.4.0");
    EXPECT_EQ(check["sequence"], 4);
    EXPECT_EQ(check["notes"], "Harbour lights");
    EXPECT_EQ(check["totalBytes"], 500'000);
    EXPECT_EQ(check["downloadBytes"], served.built_.stored_bytes);
    EXPECT_EQ(check["updateAvailable"], true);
    EXPECT_EQ(served.server_->request_count("/maravelvorlen/game/releases/stable/linux-x86_64/latest.json"), 1u);

    // A server failure reaches the page as the full text, which is also the
    // journal's newest line; the next check is accepted again.
    served.server_->set_standing_fault(Fault{.path_prefix = "/maravelvorlen/game/releases/", .status = 404});
    auto failed = page->eval(std::string(kSettle) + "return await settle('check_release');");
    ASSERT_EQ(failed["ok"], false) << failed.dump();
    EXPECT_NE(failed["error"].get<std::string>().find("404 Not Found"), std::string::npos) << failed.dump();
    EXPECT_EQ(last_journal_text(library), failed["error"]);
    served.server_->clear_faults();
    auto again = page->eval(std::string(kSettle) + "return await settle('check_release');");
    EXPECT_EQ(again["ok"], true) << again.dump();
}

}  // namespace
}  // namespace vorlen::testing
