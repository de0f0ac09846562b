#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "window_session.h"

namespace vorlen::testing {
namespace {

// WebKit lets go of the script context of the page's messages once no
// message has come for about ten seconds. A command that answers later
// than that (a folder picker left open, a long move) must still reach the
// page, and the page must go on working after it, again and again.
//
// Rounds: three by default, about 40 seconds; VORLEN_IDLE_ROUNDS asks for
// more (scripts/soak-window idle ROUNDS runs it for minutes).
int round_count() {
    const char* asked = std::getenv("VORLEN_IDLE_ROUNDS");
    return asked && std::atoi(asked) > 0 ? std::atoi(asked) : 3;
}

// One round: a call answered 10.5 s after it was sent, with nothing else
// said in between, then a burst of calls, events and listener changes, as a
// page does after a move.
constexpr const char* kRound = R"(
    const shell = window.vorlenShell;
    const round = window.idleRound = (window.idleRound || 0) + 1;
    const late = await shell.invoke('later', { ms: 10500, value: 'late ' + round });
    const received = [];
    const stop = await shell.listen('test-event', (e) => received.push(e.payload.n));
    const burst = [];
    for (let i = 0; i < 40; ++i) burst.push(shell.invoke('later', { ms: i % 3 === 0 ? 0 : i * 5, value: i }));
    const emitted = await shell.invoke('emit', { event: 'test-event', threads: 1, count: 50 });
    const values = await Promise.all(burst);
    await stop();
    let refused = null;
    try { await shell.invoke('plugin:shell|execute', {}); } catch (e) { refused = e; }
    return { late, emitted, events: received.join() === [...Array(50).keys()].join(),
             burst: values.every((v, i) => v === i), refused };)";

TEST(AnswersAcrossIdleSpells, ReachThePageAndTheWindowKeepsWorking) {
    WindowSession session;
    auto host = session.start("shell-test-host");
    auto page = session.connect(host);
    // The page's own timers stop once it has set them up, so nothing but the
    // test speaks during the waits: the page polls the launcher's status
    // every few seconds, except while one of its operations runs, and that
    // pause is when a long command answers. A listener stays open through
    // every idle spell, as the launcher's page keeps one for install
    // progress.
    const std::string status_polls = "return await window.vorlenShell.invoke('calls', { name: 'get_status' });";
    ASSERT_TRUE(eventually([&] { return page->eval(status_polls).get<int>() >= 1; }));
    ASSERT_EQ(page->eval(R"(
        const last = setTimeout(() => {}, 0);
        for (let id = 1; id <= last; ++id) { clearTimeout(id); clearInterval(id); }
        window.progress = [];
        await window.vorlenShell.listen('install-progress', (e) => window.progress.push(e.payload.n));
        return true;)"),
              true);
    const int polls_before = page->eval(status_polls).get<int>();

    const int rounds = round_count();
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto outcome = page->eval(kRound);
        EXPECT_EQ(outcome["late"], "late " + std::to_string(round));
        EXPECT_EQ(outcome["emitted"], 50);
        EXPECT_EQ(outcome["events"], true);
        EXPECT_EQ(outcome["burst"], true);
        EXPECT_EQ(outcome["refused"], "Command plugin:shell|execute not allowed by ACL");
        ASSERT_TRUE(host.process->running()) << "the window went down after round " << round;
    }
    EXPECT_EQ(page->eval(status_polls).get<int>(), polls_before) << "the page did not keep quiet";
    // The listener opened first hears events after all the idle spells.
    EXPECT_EQ(page->eval(R"(
        await window.vorlenShell.invoke('emit', { event: 'install-progress', threads: 1, count: 3 });
        return window.progress;)"),
              nlohmann::json::array({0, 1, 2}));
    EXPECT_TRUE(host.process->running());
    std::printf("%d answers held 10.5 s each, with bursts in between\n", rounds);
}

}  // namespace
}  // namespace vorlen::testing
