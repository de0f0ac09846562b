/*
 * Drives the launcher through a WindowSession: each test starts a process, connects an automation
 * page to it, then checks the result by evaluating page scripts, reading the window's state and
 * asking xdotool about the X display. A page can be connected only after its process has started,
 * and each test gets a fresh session. The tests cover the window's look and origin, the content
 * policy, refused navigation, early failures that exit with 101, and local storage that outlives a
 * restart.
 */
#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "window_session.h"

namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The window's title, its 1180x780 size, and the absence of decorations come from window_state;
// its xid is then handed to xdotool to check the same facts from the X side.
TEST(LauncherStart, OpensOneUndecoratedWindowShowingTheEmbeddedPage) {
    WindowSession session;
    auto launcher = session.start("vorlen-launcher");
    auto page = session.connect(launcher);

    auto state = page->window_state();
    EXPECT_EQ(state["title"], "Maravel Vorlen");
    EXPECT_EQ(state["width"], 1180);
    EXPECT_EQ(state["height"], 780);
    EXPECT_EQ(state["decorated"], false);
    EXPECT_EQ(state["visible"], true);

    // Exactly one visible top-level window carries the title.
    std::string windows = session.xdotool({"search", "--onlyvisible", "--name", "^Maravel Vorlen$"});
    // xdotool search prints one window id per line, so the newline count is the number of matches;
    // the anchored pattern keeps out titles that merely contain the name.
    EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
    // Openbox draws no frame around it: its frame equals the window.
    std::string geometry = session.xdotool({"getwindowgeometry", std::to_string(state["xid"].get<unsigned long>())});
    // A geometry equal to the inner size 1180x780 shows that no frame was added around the window.
    EXPECT_THAT(geometry, HasSubstr("Geometry: 1180x780"));

    // The page must be served from the vorlen scheme, and both the bridge global and its window
    // object must be frozen.
    auto loaded = page->eval(R"(
        return { address: location.href, desktop: window.vorlenShell.desktop,
                 frozen: Object.isFrozen(window.vorlenShell) && Object.isFrozen(window.vorlenShell.window),
                 scripts: [...document.scripts].map((s) => s.src) };)");
    EXPECT_EQ(loaded["address"], "vorlen://localhost/index.html");
    EXPECT_EQ(loaded["desktop"], true);
    EXPECT_EQ(loaded["frozen"], true);
    ASSERT_FALSE(loaded["scripts"].empty());
    // The first script must come from the launcher's own origin.
    EXPECT_THAT(loaded["scripts"][0].get<std::string>(), ::testing::StartsWith("vorlen://localhost/"));

    // The global cannot be replaced by the page.
    auto replaced = page->eval(R"(
        try { window.vorlenShell = { desktop: false }; } catch (_) {}
        return window.vorlenShell.desktop;)");
    // The assignment either throws, and the catch swallows it, or is silently ignored; either way
    // desktop must still read true.
    EXPECT_EQ(replaced, true);

    // Let the page paint before the screen is captured.
    page->eval("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return null;");
    // Two animation frames let a paint happen, and the sleep gives the compositor time; only the
    // capture file's existence is checked.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(std::filesystem::exists(session.capture_screen("launcher-window")));

    // A start says nothing about settings WebKit no longer honours.
    EXPECT_THAT(read_file(launcher.output), Not(HasSubstr("deprecated")));
}

// The inline script is injected after load, so only the policy can stop it. The image is aimed at
// a loopback address, so nothing but the policy refuses it, and the short wait gives the violation
// events time to be recorded.
TEST(LauncherStart, PolicyBlocksInlineScriptAndForeignImages) {
    WindowSession session;
    auto launcher = session.start("vorlen-launcher");
    auto page = session.connect(launcher);

    auto outcome = page->eval(R"(
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        window.inlineRan = false;
        const script = document.createElement('script');
        script.textContent = 'window.inlineRan = true';
        document.body.appendChild(script);
        const image = new Image();
        const settled = new Promise((done) => { image.onload = () => done('loaded'); image.onerror = () => done('blocked'); });
        image.src = 'http://127.0.0.1:9/foreign.png';
        document.body.appendChild(image);
        const imageResult = await settled;
        await new Promise((done) => setTimeout(done, 100));
        return { inlineRan: window.inlineRan, image: imageResult, violations };)");
    EXPECT_EQ(outcome["inlineRan"], false);
    EXPECT_EQ(outcome["image"], "blocked");
    EXPECT_THAT(outcome["violations"].dump(), HasSubstr("script-src"));
    EXPECT_THAT(outcome["violations"].dump(), HasSubstr("img-src"));
}

TEST(LauncherStart, NavigationAndNewWindowsOutsideOurOriginAreRefused) {
    WindowSession session;
    auto launcher = session.start("vorlen-launcher");
    auto page = session.connect(launcher);

    // window.open returns null when the shell refuses the new window.
    auto opened = page->eval("return window.open('https://example.invalid/', '_blank') === null;");
    EXPECT_EQ(opened, true);
    // A navigation let through makes the page fire "beforeunload" as soon as
    // it hears the decision. The navigation asks the shell once the task that
    // set it has ended; the shell decides it before it reads any later
    // message from the page, and the page hears the decision before any
    // later answer. So once a command sent after that has been answered, the
    // decision has arrived, and "beforeunload" tells which it was.
    page->eval("addEventListener('beforeunload', () => { window.leaving = true; }); return null;");
    // The targets are a foreign site, a local file, and a host that only begins with "localhost",
    // which must not count as the launcher's origin.
    for (const char* target : {"https://example.invalid/", "file:///etc/hostname", "vorlen://localhost.evil/"}) {
        const auto leaving = page->eval(std::string("window.leaving = false; location.href = '") + target + R"(';
            await new Promise((done) => setTimeout(done, 0));
            await window.vorlenShell.invoke('get_system_languages');
            return window.leaving;)");
        EXPECT_EQ(leaving, false) << target;
        // After each refused target the page must still be the launcher's own document.
        EXPECT_EQ(page->eval("return location.href;"), "vorlen://localhost/index.html") << target;
    }
    // The refusals must not have ended the launcher.
    EXPECT_TRUE(launcher.process->running());
}

// Each case must end with status 101 and print its own diagnostic. The first runs without a
// display; the other two use the test host's flags to fail after the display is up.
TEST(LauncherStart, FailuresBeforeTheWindowEndWithStatus101) {
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        bool with_display;
        const char* diagnostic;
    } cases[] = {
        {"no display", "vorlen-launcher", {}, false, "The launcher could not initialize"},
        {"broken context",
         "shell-test-host",
         {"--broken-context"},
         true,
         "the generated application context failed during creation: "},
        {"failing setup",
         "shell-test-host",
         {"--failing-setup"},
         true,
         "Failed to setup app: The game folder preference is invalid."},
    };
    WindowSession session;
    for (const auto& c : cases) {
        auto started = session.start(c.program, c.args, c.with_display, c.name);
        EXPECT_EQ(started.process->wait(60s), 101) << c.name;
        EXPECT_THAT(read_file(started.output), HasSubstr(c.diagnostic)) << c.name;
    }
    // The unanchored search matches any visible title containing the name, so empty output means
    // no case ever showed a window.
    EXPECT_EQ(session.xdotool({"search", "--onlyvisible", "--name", "Maravel Vorlen"}), "");
}

// Both launchers share one session's folders, so the second one sees the profile that the first
// one wrote.
TEST(LauncherStart, LocalStorageSurvivesARestart) {
    WindowSession session;
    {
        auto first = session.start("vorlen-launcher", {}, true, "first");
        auto page = session.connect(first);
        page->eval("localStorage.setItem('vorlen-test', 'kept'); return null;");
        // The close is delayed so that this eval is answered before the window goes away.
        page->eval("setTimeout(() => window.vorlenShell.window.close(), 50); return null;");
        // A clean close by the page must end the process with status 0 before the second start.
        ASSERT_EQ(first.process->wait(30s), 0);
    }
    auto second = session.start("vorlen-launcher", {}, true, "second");
    auto page = session.connect(second);
    EXPECT_EQ(page->eval("return localStorage.getItem('vorlen-test');"), "kept");
    EXPECT_TRUE(std::filesystem::exists(session.folders() / "data" / "games.maravelvorlen.launcher"));
}

}  // namespace
}  // namespace vorlen::testing
