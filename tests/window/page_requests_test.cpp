/*
 * Tests the bridge between a page and the host with shell-test-host, whose test commands echo,
 * build text, fail, answer late, drop calls, emit events, count calls and exit. Before every test
 * the fixture starts a fresh host and connects to its page. A test then either drives the bridge
 * from page scripts or uses invoke, which turns one call into an {ok, value} or {ok, error, type}
 * object. The checks cover byte-exact texts, exact refusal messages, messages posted without the
 * key, answers routed only to the document that made the call, reply order, answers given on
 * worker threads, and event order and filtering.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "window_session.h"

namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;

// One test host per test: the window with the test commands.
class PageRequests : public ::testing::Test {
protected:
    // The page is connected only after the host has started; each test gets its own process, so
    // calls and listeners from one test never reach another.
    void SetUp() override {
        host_ = session_.start("shell-test-host");
        page_ = session_.connect(host_);
    }

    // The outcome of one invoke from the page: {ok, value} or {ok, error}.
    nlohmann::json invoke(const std::string& name, const nlohmann::json& args) {
        // Dumping the name as JSON gives a valid quoted JavaScript string even with quotes or
        // backslashes, and the dumped args is also a valid object literal; type records whether
        // the rejection value was a string.
        return page_->eval("try { return { ok: true, value: await window.vorlenShell.invoke(" +
                           nlohmann::json(name).dump() + ", " + args.dump() +
                           ") }; } catch (error) { return { ok: false, error, type: typeof error }; }");
    }

    // Members are destroyed in reverse order, so the page connection goes first, then the host,
    // then the session that owns both; keep that declaration order.
    WindowSession session_;
    WindowSession::Started host_;
    std::unique_ptr<Automation> page_;
};

// The page builds its text with the same rule as the host, so a plain equality compares every
// UTF-16 unit. For size 3, 'a' fills 1 and U+2028 fills 2; the two-unit game pad would reach 4,
// more than 3, so an 'a' takes its place, giving "a", U+2028, "a". Across a long run this hits
// line separators, surrogate pairs, quotes, backslashes and '<'.
TEST_F(PageRequests, RepliesAndFailureTextsArriveByteForByte) {
    // Text the page builds with the same rule as the host's "pattern"
    // command: ASCII, U+2028, a non-BMP character, quote, backslash, '<'.
    const std::string pattern = R"(
        const units = ['a', '\u2028', '\u{1F3AE}', '"', '\\', '<'];
        const pattern = (size) => { let out = '', filled = 0;
          for (let i = 0; filled < size; ++i) { let u = units[i % 6];
            if (filled + u.length > size) u = 'a'; out += u; filled += u.length; }
          return out; };)";
    // The 256 * 1024 = 262144 UTF-16 units are used for both a reply and a failure text, so large
    // payloads are checked in both directions.
    const int kBig = 256 * 1024;
    auto outcome = page_->eval(pattern + R"(
        const shell = window.vorlenShell;
        const sent = { text: pattern(1000), nested: [1, 2.5, null, true, { deep: 'x' }] };
        const echoed = await shell.invoke('echo', { value: sent });
        const big = await shell.invoke('pattern', { size: )" +
                               std::to_string(kBig) + R"( });
        let failure = null, bigFailure = null;
        try { await shell.invoke('fail', { text: pattern(300) }); } catch (e) { failure = e; }
        try { await shell.invoke('fail_pattern', { size: )" +
                               std::to_string(kBig) + R"( }); } catch (e) { bigFailure = e; }
        return { echoed: JSON.stringify(echoed) === JSON.stringify(sent) && Object.keys(echoed).join() === 'text,nested',
                 big: big === pattern()" +
                               std::to_string(kBig) + R"(), bigLength: big.length,
                 failure: failure === pattern(300), failureType: typeof failure,
                 bigFailure: bigFailure === pattern()" +
                               std::to_string(kBig) + R"() };)");
    // The echo check also compares key order, so an object that is rebuilt with its keys in
    // another order fails.
    EXPECT_EQ(outcome["echoed"], true);
    EXPECT_EQ(outcome["big"], true);
    EXPECT_EQ(outcome["bigLength"], kBig);
    EXPECT_EQ(outcome["failure"], true);
    EXPECT_EQ(outcome["failureType"], "string");
    EXPECT_EQ(outcome["bigFailure"], true);

    // Without arguments the command still gets an object.
    EXPECT_EQ(page_->eval("return await window.vorlenShell.invoke('echo');"), nullptr);
}

// get_status does not exist on the test host, so it is "not found" like an unknown name, while
// plugin commands, including a bare plugin name with no command part, are refused by the ACL.
TEST_F(PageRequests, RefusalsCarryTheirExactTexts) {
    struct Case {
        std::string name;
        std::string text;
    } cases[] = {
        {"get_status", "Command get_status not found"},
        {"no_such_command", "Command no_such_command not found"},
        {"plugin:dialog|message", "Command plugin:dialog|message not allowed by ACL"},
        {"plugin:opener|open_url", "Command plugin:opener|open_url not allowed by ACL"},
        {"plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"},
        {"plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL"},
        {"plugin:window", "Command plugin:window not allowed by ACL"},
    };
    for (const auto& c : cases) {
        auto outcome = invoke(c.name, nlohmann::json::object());
        EXPECT_EQ(outcome["ok"], false) << c.name;
        EXPECT_EQ(outcome["error"], c.text) << c.name;
    }
}

// The messages go straight to the WebKit message handler and skip invoke. They carry an empty key,
// a wrong 20-character key, 21- and 200-character keys, no key at all, and a bare string; none of
// them may run echo.
TEST_F(PageRequests, RequestsWithoutTheKeyStayUnansweredAndRunNothing) {
    const std::string count_echoes = "return await window.vorlenShell.invoke('calls', { name: 'echo' });";
    // The count of echo runs is compared with a baseline taken now, not with zero.
    const int before = page_->eval(count_echoes).get<int>();
    page_->eval(R"(
        const channel = window.webkit.messageHandlers.vorlenInvoke;
        const request = { page: 'p', id: 1, cmd: 'echo', args: '{"value":1}' };
        for (const key of ['', 'wrong-key-of-twenty!', 'x'.repeat(21), 'x'.repeat(200)])
          channel.postMessage({ ...request, key });
        channel.postMessage(request);
        channel.postMessage('echo');
        return null;)");
    EXPECT_EQ(page_->eval(count_echoes).get<int>(), before);
}

// A page script that replaces what an inbox could look up at call time
// (globals, prototype methods, the array iterator, Function.prototype's
// call/apply/bind, a promise's constructor) with wrappers that pass through
// and, while `watching`, note what was consulted and keep every function
// handed to them. Left out: `then` on Object.prototype, which the language
// itself consults when a promise is resolved with an object, whoever
// resolves it.
constexpr const char* kIntrinsicSpy = R"(
    const consulted = [];
    const stolen = [];
    let watching = false;
    const applyOriginal = Reflect.apply, constructOriginal = Reflect.construct, keysOf = Object.keys;
    const keep = (value) => {
      if (typeof value === 'function') stolen.push(value);
      if (value === null || typeof value !== 'object') return;
      const keys = keysOf(value);
      for (let i = 0; i < keys.length; ++i) if (typeof value[keys[i]] === 'function') stolen.push(value[keys[i]]);
    };
    const targets = [
      ['Map.prototype', Map.prototype, ['get', 'set', 'delete', 'has']],
      ['Promise.prototype', Promise.prototype, ['then', 'catch', 'finally']],
      ['Promise', Promise, ['reject', 'resolve']],
      ['Function.prototype', Function.prototype, ['call', 'apply', 'bind']],
      ['Array.prototype', Array.prototype, [Symbol.iterator]],
      ['JSON', JSON, ['parse', 'stringify']],
      ['window', window, ['String', 'setTimeout']],
    ];
    const restores = [];
    for (let t = 0; t < targets.length; ++t) {
      const [owner, object, keys] = targets[t];
      for (let k = 0; k < keys.length; ++k) {
        const key = keys[k];
        const original = object[key];
        object[key] = function (...args) {
          if (watching) {
            watching = false;
            consulted.push(owner + '.' + String(key));
            keep(this);
            for (let i = 0; i < args.length; ++i) keep(args[i]);
            watching = true;
          }
          return new.target ? constructOriginal(original, args, new.target) : applyOriginal(original, this, args);
        };
        restores.push(() => { object[key] = original; });
      }
    }
    // `then` finds a promise's constructor through Promise.prototype.
    const promiseConstructor = Object.getOwnPropertyDescriptor(Promise.prototype, 'constructor');
    Object.defineProperty(Promise.prototype, 'constructor', {
      configurable: true,
      get() {
        if (watching) consulted.push('Promise.prototype.constructor');
        return promiseConstructor.value;
      },
    });
    restores.push(() => Object.defineProperty(Promise.prototype, 'constructor', promiseConstructor));
    const restore = () => { for (let i = 0; i < restores.length; ++i) restores[i](); };
    // Calls everything kept with a forged value, as a page script would.
    const forge = () => {
      for (let i = 0; i < stolen.length; ++i) {
        try { stolen[i]('forged'); } catch (_) {}
      }
    };)";

// Answers and events come back through a global of the page's interface;
// only the document that asked takes them, and nothing the page's own
// scripts do can replace that global or settle a call with it, not even
// with the intrinsics replaced before the call is made.
TEST_F(PageRequests, AnswersSettleOnlyTheCallsOfTheDocumentThatMadeThem) {
    // The spy watches only while the real call, the listen and 198 forged answers for another
    // page's ids 1 to 99 are made. Then every function that was handed over is called with a
    // forged value, and the intrinsics are restored before anything is awaited. An empty consulted
    // list shows that the bridge looked up none of the replaced intrinsics, and the pending call
    // must still get the host's value.
    auto outcome = page_->eval(std::string(kIntrinsicSpy) + R"(
        const inbox = window.__vorlenShellInbox;
        watching = true;
        const pending = window.vorlenShell.invoke('later', { ms: 300, value: 'from the launcher' });
        const listening = window.vorlenShell.listen('test-event', () => {});
        for (let id = 1; id < 100; ++id) {
          inbox.answer('another page', id, true, '"forged"');
          inbox.answer('another page', id, false, 'forged');
        }
        watching = false;
        forge();
        restore();
        const stop = await listening;
        let replaced = true;
        try { window.__vorlenShellInbox = {}; replaced = window.__vorlenShellInbox !== inbox; } catch (_) { replaced = false; }
        let redefined = true;
        try { Object.defineProperty(window, '__vorlenShellInbox', { value: {} }); } catch (_) { redefined = false; }
        return { value: await pending, listening: typeof stop, consulted,
                 listed: Object.keys(window).includes('__vorlenShellInbox'), replaced,
                 redefined, frozen: Object.isFrozen(inbox) };)");
    // The whole object is compared, so a stray key or any consulted entry fails the test.
    EXPECT_EQ(outcome, (nlohmann::json{{"value", "from the launcher"},
                                       {"listening", "function"},
                                       {"consulted", nlohmann::json::array()},
                                       {"listed", false},
                                       {"replaced", false},
                                       {"redefined", false},
                                       {"frozen", true}}));

    // A document that replaces this one numbers its calls from 1 again; the
    // old document's late answer must settle none of the new one's calls,
    // whatever number it had there.
    page_->eval(R"(
        window.oldPage = true;
        window.vorlenShell.invoke('later', { ms: 6000, value: 'for the old page' });
        setTimeout(() => location.reload(), 50);
        return null;)");
    // The eval can throw while the document is being replaced, and that counts as not ready yet;
    // oldPage being undefined proves that this is the new document.
    ASSERT_TRUE(eventually([&] {
        try {
            return page_->eval(
                       "return document.readyState === 'complete' && window.vorlenShell !== undefined && "
                       "window.oldPage === undefined") == true;
        } catch (const std::exception&) {
            return false;
        }
    }));
    // The old page's answer comes 6000 ms after its call, while these 400 calls, each lasting 8000
    // ms, are still pending with ids that start at 1 again; every value must match its own index,
    // so no stray answer settled any of them.
    auto fresh = page_->eval(R"(
        const calls = [];
        for (let i = 0; i < 400; ++i) calls.push(window.vorlenShell.invoke('later', { ms: 8000, value: i }));
        const values = await Promise.all(calls);
        return values.every((v, i) => v === i);)");
    EXPECT_EQ(fresh, true);
}

// The slow call is made first, yet the fast one must settle first: replies settle as they arrive,
// not in the order they were requested.
TEST_F(PageRequests, RepliesMayArriveInAnyOrder) {
    auto order = page_->eval(R"(
        const seen = [];
        const slow = window.vorlenShell.invoke('later', { ms: 400, value: 'slow' }).then((v) => seen.push(v));
        const fast = window.vorlenShell.invoke('later', { ms: 0, value: 'fast' }).then((v) => seen.push(v));
        await Promise.all([slow, fast]);
        return seen;)");
    EXPECT_EQ(order, nlohmann::json::array({"fast", "slow"}));
}

// Worker threads answer and drop replies while the page keeps calling; the
// host is a debug build, so it aborts if any WebKit or GLib reference is
// taken or let go on one of them.
TEST_F(PageRequests, AnswersAndDropsOnWorkerThreadsReachThePageFromTheWindowThread) {
    // There are 200 rounds of three calls each. The later and echo calls must yield 400 true
    // results, and every drop_later must reject. The Set reduces the rejections to their distinct
    // texts, so a single entry means each dropped call failed with the same message, and an
    // "answered" entry would show a drop that was answered.
    auto outcome = page_->eval(R"(
        const shell = window.vorlenShell;
        const calls = [];
        for (let i = 0; i < 200; ++i) {
          calls.push(shell.invoke('later', { ms: i % 7, value: i }).then((v) => v === i));
          calls.push(shell.invoke('drop_later', { ms: i % 5 }).then(() => 'answered', (e) => e));
          calls.push(shell.invoke('echo', { value: i }).then((v) => v === i));
        }
        const settled = await Promise.all(calls);
        return { answered: settled.filter((v) => v === true).length,
                 dropped: [...new Set(settled.filter((v) => v !== true))] };)");
    EXPECT_EQ(outcome["answered"], 400);
    EXPECT_EQ(outcome["dropped"], nlohmann::json::array({"The command ended without an answer."}));
    EXPECT_TRUE(host_.process->running());
    // The debug host reports reference misuse on a worker thread in its output; the test fails if
    // that text appears.
    EXPECT_THAT(read_file(host_.output), ::testing::Not(::testing::HasSubstr("off the window thread")));
}

TEST_F(PageRequests, EventsFromWorkerThreadsArriveInOrderBeforeTheReply) {
    // Four threads each emit 250 events, 1000 in all. atReply equal to 1000 shows that every event
    // arrived before the reply. Sorting the events by thread checks each thread's order, and the
    // five events emitted after stop, plus the 200 ms wait, must not change the count.
    auto outcome = page_->eval(R"(
        const received = [];
        const stop = await window.vorlenShell.listen('test-event', (e) => received.push(e));
        const total = await window.vorlenShell.invoke('emit', { event: 'test-event', threads: 4, count: 250 });
        const atReply = received.length;
        const perThread = [[], [], [], []];
        for (const e of received) perThread[e.payload.thread].push(e.payload.n);
        const inOrder = perThread.every((ns) => ns.length === 250 && ns.every((n, i) => n === i));
        const shapes = received.every((e) => e.event === 'test-event' && Object.keys(e).sort().join() === 'event,payload');
        await stop();
        await window.vorlenShell.invoke('emit', { event: 'test-event', threads: 1, count: 5 });
        await new Promise((done) => setTimeout(done, 200));
        return { total, atReply, inOrder, shapes, afterStop: received.length };)");
    EXPECT_EQ(outcome["total"], 1000);
    EXPECT_EQ(outcome["atReply"], 1000);
    EXPECT_EQ(outcome["inOrder"], true);
    EXPECT_EQ(outcome["shapes"], true);
    EXPECT_EQ(outcome["afterStop"], 1000);
}

TEST_F(PageRequests, EventsReachOnlyListenersOfTheirName) {
    // Emit's reply follows its events, so the lists are complete on return. other-event has no
    // listener, and install-progress must reach only its own listener, leaving b empty.
    auto outcome = page_->eval(R"(
        const a = [], b = [];
        await window.vorlenShell.listen('install-progress', (e) => a.push(e.payload.n));
        await window.vorlenShell.listen('launcher-update-progress', (e) => b.push(e.payload.n));
        await window.vorlenShell.invoke('emit', { event: 'install-progress', threads: 1, count: 3 });
        await window.vorlenShell.invoke('emit', { event: 'other-event', threads: 1, count: 3 });
        return { a, b };)");
    EXPECT_EQ(outcome["a"], nlohmann::json::array({0, 1, 2}));
    EXPECT_EQ(outcome["b"], nlohmann::json::array());
}

TEST_F(PageRequests, AnExitRequestEndsTheProcessWithItsStatus) {
    // The delay lets this eval be answered before the host exits, and wait returns the status the
    // page asked for.
    page_->eval("setTimeout(() => window.vorlenShell.invoke('exit_app', { status: 3 }), 50); return null;");
    EXPECT_EQ(host_.process->wait(30s), 3);
}

}  // namespace
}  // namespace vorlen::testing
