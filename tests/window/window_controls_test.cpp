#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "window_session.h"

namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;

class WindowControls : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_ = session_.start("vorlen-launcher");
        page_ = session_.connect(launcher_);
        xid_ = std::to_string(page_->window_state()["xid"].get<unsigned long>());
    }

    bool state_becomes(const char* field, bool value) {
        return eventually([&] { return page_->window_state()[field] == value; });
    }

    // Puts a marked drag region (with an unmarked button inside it) over the
    // top-left corner of the page, whatever the page draws there.
    void add_drag_region() {
        page_->eval(R"(
            const region = document.createElement('div');
            region.setAttribute('data-drag-region', '');
            region.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:60px;z-index:2147483647;background:#345';
            const button = document.createElement('button');
            button.id = 'inside';
            button.style.cssText = 'position:absolute;left:300px;top:10px;width:80px;height:40px';
            region.appendChild(button);
            document.body.appendChild(region);
            window.pressesSeen = 0;
            window.addEventListener('mousedown', () => { window.pressesSeen += 1; }, true);
            return null;)");
    }

    // Presses and releases the primary button at (x, y) inside the window,
    // moving by (dx, dy) in between. With `page_sees_press`, the move waits
    // until the page has handled the press (and so asked for any drag).
    void press_and_move(int x, int y, int dx, int dy, bool page_sees_press = false) {
        session_.xdotool({"mousemove", "--window", xid_, std::to_string(x), std::to_string(y)});
        const int seen = page_sees_press ? page_->eval("return window.pressesSeen;").get<int>() : 0;
        session_.xdotool({"mousedown", "1"});
        if (page_sees_press) {
            EXPECT_TRUE(eventually([&] { return page_->eval("return window.pressesSeen;") == seen + 1; }));
        }
        std::this_thread::sleep_for(300ms);
        for (int step = 1; step <= 5; ++step) {
            session_.xdotool({"mousemove_relative", "--", std::to_string(dx / 5), std::to_string(dy / 5)});
            std::this_thread::sleep_for(50ms);
        }
        session_.xdotool({"mouseup", "1"});
    }

    WindowSession session_;
    WindowSession::Started launcher_;
    std::unique_ptr<Automation> page_;
    std::string xid_;
};

TEST_F(WindowControls, MinimiseAndMaximiseFromThePage) {
    page_->eval("await window.vorlenShell.window.toggleMaximize(); return null;");
    ASSERT_TRUE(state_becomes("maximized", true));
    EXPECT_EQ(page_->window_state()["width"], 1600);
    page_->eval("await window.vorlenShell.window.toggleMaximize(); return null;");
    ASSERT_TRUE(state_becomes("maximized", false));
    EXPECT_TRUE(eventually([&] { return page_->window_state()["width"] == 1180; }));

    page_->eval("await window.vorlenShell.window.minimize(); return null;");
    EXPECT_TRUE(state_becomes("iconified", true));
}

TEST_F(WindowControls, CloseFromThePageEndsTheProcessWithZero) {
    page_->eval("setTimeout(() => window.vorlenShell.window.close(), 50); return null;");
    EXPECT_EQ(launcher_.process->wait(30s), 0);
}

TEST_F(WindowControls, ClosingTheWindowFromTheDesktopEndsTheProcessWithZero) {
    // Openbox's close binding sends the window manager's close request.
    session_.xdotool({"windowactivate", "--sync", xid_});
    session_.xdotool({"key", "alt+F4"});
    EXPECT_EQ(launcher_.process->wait(30s), 0);
}

TEST_F(WindowControls, DragRegionsMoveTheWindowAndToggleMaximiseOnADoublePress) {
    add_drag_region();
    const auto before = page_->window_state();
    press_and_move(100, 30, 150, 100, true);
    // Read once its last step (of 30 pixels) has shown, not in the middle.
    ASSERT_TRUE(eventually([&] { return page_->window_state()["x"].get<int>() > before["x"].get<int>() + 120; }));
    const auto after = page_->window_state();
    EXPECT_NEAR(after["x"].get<int>() - before["x"].get<int>(), 150, 20);
    EXPECT_NEAR(after["y"].get<int>() - before["y"].get<int>(), 100, 20);

    // A press on an unmarked control inside the region moves nothing. The
    // drag from the region that follows it is handled after it, so once that
    // drag has moved the window, the window has moved by that drag alone.
    press_and_move(340, 30, 100, 100, true);
    press_and_move(100, 30, -100, -50, true);
    ASSERT_TRUE(eventually([&] { return page_->window_state()["x"].get<int>() < after["x"].get<int>() - 80; }));
    const auto last = page_->window_state();
    EXPECT_NEAR(last["x"].get<int>() - after["x"].get<int>(), -100, 20);
    EXPECT_NEAR(last["y"].get<int>() - after["y"].get<int>(), -50, 20);

    session_.xdotool({"mousemove", "--window", xid_, "100", "30"});
    session_.xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(state_becomes("maximized", true));
}

TEST_F(WindowControls, EdgesResizeTheUndecoratedWindow) {
    const auto before = page_->window_state();
    press_and_move(1178, 778, 100, 50);
    ASSERT_TRUE(eventually([&] { return page_->window_state()["width"] != before["width"]; }));
    EXPECT_NEAR(page_->window_state()["width"].get<int>(), 1280, 20);
    EXPECT_NEAR(page_->window_state()["height"].get<int>(), 830, 20);

    // Not below the minimum size.
    press_and_move(1278, 828, -1000, -1000);
    EXPECT_TRUE(eventually([&] { return page_->window_state()["width"] == 780; }));
    EXPECT_EQ(page_->window_state()["height"], 640);
}

TEST_F(WindowControls, ASecondStartHandsOverAndRaisesTheMinimisedWindow) {
    page_->eval("await window.vorlenShell.window.minimize(); return null;");
    ASSERT_TRUE(state_becomes("iconified", true));

    // Its arguments change nothing.
    auto second = session_.start("vorlen-launcher", {"--some-option", "vorlen://localhost/elsewhere"}, true, "second");
    EXPECT_EQ(second.process->wait(60s), 0);
    EXPECT_TRUE(state_becomes("iconified", false));
    EXPECT_TRUE(state_becomes("active", true));
    EXPECT_EQ(page_->eval("return location.href;"), "vorlen://localhost/index.html");

    std::string windows = session_.xdotool({"search", "--onlyvisible", "--name", "^Maravel Vorlen$"});
    EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
    EXPECT_TRUE(launcher_.process->running());
}

// Whether the kernel reports process `pid` stopped by a signal.
bool stopped(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'T';
}

TEST_F(WindowControls, ASecondStartWhileTheLauncherIsFrozenEndsWithinSecondsWithoutAWindow) {
    const pid_t running = launcher_.process->pid();
    ASSERT_EQ(::kill(running, SIGSTOP), 0);
    // Whatever the test finds, the launcher goes on afterwards and can close.
    struct Thaw {
        pid_t pid;
        ~Thaw() { ::kill(pid, SIGCONT); }
    } thaw{running};
    ASSERT_TRUE(eventually([&] { return stopped(running); }));

    const auto began = std::chrono::steady_clock::now();
    auto second = session_.start("vorlen-launcher", {}, true, "second");
    // A hang guard: a second launcher with its own window would still run.
    EXPECT_EQ(second.process->wait(60s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
    EXPECT_NE(read_file(second.output).find("Another launcher is already running"), std::string::npos)
        << read_file(second.output);
}

}  // namespace
}  // namespace vorlen::testing
