#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "journal_text.h"
#include "page_calls.h"
#include "served_for_window.h"
#include "window_session.h"

namespace vorlen::testing {
namespace {

using json = nlohmann::json;

// The page runs release checks of its own, at start and every 10 s; a check
// of the test's that meets one of them is refused and asked again.
const char* const kCheck = R"(
    const check = async () => {
      for (;;) {
        const outcome = await settle('check_release');
        if (outcome.ok || outcome.error !== 'Another update check is already running.') return outcome;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    };)";

TEST(LauncherReleaseServer, ThePageChecksTheSignedReleaseThroughTheWindow) {
    ServedForWindow served;
    WindowSession session;
    auto launcher = session.start("vorlen-launcher-window-test");
    auto page = session.connect(launcher);
    // The journal goes into an existing game root only.
    const auto library = session.folders() / "data" / "games.maravelvorlen.launcher" / "library";
    std::filesystem::create_directories(library);

    auto outcome = page->eval(std::string(kSettle) + kCheck + R"(
        return { status: await settle('get_status'), check: await check() };)");
    ASSERT_EQ(outcome["status"]["ok"], true) << outcome.dump();
    EXPECT_EQ(outcome["status"]["value"]["configured"], true);
    ASSERT_EQ(outcome["check"]["ok"], true) << outcome.dump();
    const auto& check = outcome["check"]["value"];
    EXPECT_EQ(check["version"], "1.4.0");
    EXPECT_EQ(check["sequence"], 4);
    EXPECT_EQ(check["notes"], "Harbour lights");
    EXPECT_EQ(check["totalBytes"], 500'000);
    EXPECT_EQ(check["downloadBytes"], served.built().stored_bytes);
    EXPECT_EQ(check["updateAvailable"], true);
    EXPECT_GE(served.server().request_count("/maravelvorlen/game/releases/stable/linux-x86_64/latest.json"), 1u);

    // A server failure reaches the page as the full text, which is also the
    // journal's newest line; the next check is accepted again.
    served.server().set_standing_fault(Fault{.path_prefix = "/maravelvorlen/game/releases/", .status = 404});
    auto failed = page->eval(std::string(kSettle) + kCheck + "return await check();");
    ASSERT_EQ(failed["ok"], false) << failed.dump();
    EXPECT_NE(failed["error"].get<std::string>().find("404 Not Found"), std::string::npos) << failed.dump();
    EXPECT_EQ(last_journal_text(library), failed["error"]);
    served.server().clear_faults();
    auto again = page->eval(std::string(kSettle) + kCheck + "return await check();");
    EXPECT_EQ(again["ok"], true) << again.dump();
}

}  // namespace
}  // namespace vorlen::testing
