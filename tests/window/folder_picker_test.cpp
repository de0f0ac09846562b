#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "window_session.h"

namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPickerTitle = "Pick the game folder";

// The X id of the visible picker, once it has opened.
TEST(FolderPicker, TheNativePickerOpensFromThePageAndCancellingAnswersNull) {
    WindowSession session;
    auto launcher = session.start("vorlen-launcher");
    auto page = session.connect(launcher);
    const std::string ask = std::string(R"(
        window.folderAnswer = window.vorlenShell.invoke('change_install_folder', { title: ')") +
                            kPickerTitle +
                            R"(' }).then(value => ({ ok: true, value }), error => ({ ok: false, error }));
        return null;)";

    page->eval(ask);
    const std::string picker = session.wait_for_picker(kPickerTitle);
    ASSERT_FALSE(picker.empty()) << "the folder picker never opened";
    session.xdotool({"windowactivate", "--sync", picker});
    session.xdotool({"key", "Escape"});
    EXPECT_EQ(page->eval("return await window.folderAnswer;"), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
    const auto library = session.folders() / "data" / "games.maravelvorlen.launcher" / "library";
    EXPECT_FALSE(std::filesystem::exists(library / "launcher.log")) << "a cancel is not journaled";

    // The cancel ended the operation: the picker opens again instead of
    // the refusal of a second operation.
    page->eval(ask);
    const std::string again = session.wait_for_picker(kPickerTitle);
    ASSERT_FALSE(again.empty()) << page->eval("return await window.folderAnswer;").dump();
    session.xdotool({"windowactivate", "--sync", again});
    session.xdotool({"key", "Escape"});
    EXPECT_EQ(page->eval("return await window.folderAnswer;"), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
}

// The picker opens in the current game folder's parent, and a typed path is
// accepted there: a relative name finds a folder beside the game folder, an
// absolute one any folder.
TEST(FolderPicker, OpensBesideTheGameFolderAndAcceptsATypedPath) {
    WindowSession session;
    const auto data = session.folders() / "data" / "games.maravelvorlen.launcher";
    const auto beside = data / "beside";
    const auto elsewhere = session.folders() / "home" / "elsewhere";
    std::filesystem::create_directories(beside);
    std::filesystem::create_directories(elsewhere);
    auto launcher = session.start("vorlen-launcher");
    auto page = session.connect(launcher);

    struct Case {
        std::string typed;
        std::filesystem::path new_root;
    } cases[] = {
        {"beside", beside / "maravelvorlen"},
        {elsewhere.string(), elsewhere / "maravelvorlen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        page->eval(std::string(R"(
            window.folderAnswer = window.vorlenShell.invoke('change_install_folder', { title: ')") +
                   kPickerTitle + R"(' }).then(value => ({ ok: true, value }), error => ({ ok: false, error }));
            return null;)");
        const std::string picker = session.wait_for_picker(kPickerTitle);
        ASSERT_FALSE(picker.empty()) << "the folder picker never opened";
        ASSERT_TRUE(session.choose_in_picker(picker, c.typed)) << "the typed path was not taken";
        nlohmann::json answer;
        ASSERT_TRUE(eventually(
            [&] {
                answer = page->eval("return window.folderAnswer && await window.folderAnswer;");
                return !answer.is_null();
            },
            30s))
            << "the typed path was not accepted";
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(answer["value"]["installPath"], c.new_root.string());
    }
}

// A path typed the moment the picker opens, by a typist who holds one key
// down longer than the display's repeat delay, as xdotool does when its
// process stalls on a loaded machine, ends the change in that folder: the
// key types its character once, and the picker finds the folder.
TEST(FolderPicker, APathTypedAtOnceWithAKeyHeldDownEndsTheChangeThere) {
    WindowSession session;
    const auto target = session.folders() / "home" / "typed-at-once";
    std::filesystem::create_directories(target);
    auto launcher = session.start("vorlen-launcher");
    auto page = session.connect(launcher);
    page->eval(std::string(R"(
        window.folderAnswer = null;
        window.vorlenShell.invoke('change_install_folder', { title: ')") +
               kPickerTitle + R"(' }).then(value => { window.folderAnswer = { ok: true, value }; },
                                           error => { window.folderAnswer = { ok: false, error }; });
        return null;)");
    const std::string picker = session.wait_for_picker(kPickerTitle);
    ASSERT_FALSE(picker.empty()) << "the folder picker never opened";

    const std::string path = target.string();
    const std::size_t held = path.rfind('/') - 1;
    session.xdotool({"windowactivate", "--sync", picker});
    session.xdotool({"key", "ctrl+l"});
    session.xdotool({"type", "--delay", "5", path.substr(0, held)});
    session.xdotool({"keydown", path.substr(held, 1)});
    // Past the X server's default repeat delay of 660 ms.
    std::this_thread::sleep_for(1500ms);
    session.xdotool({"keyup", path.substr(held, 1)});
    session.xdotool({"type", "--delay", "5", path.substr(held + 1)});
    session.xdotool({"key", "Return"});

    nlohmann::json answer;
    ASSERT_TRUE(eventually(
        [&] {
            answer = page->eval("return window.folderAnswer;");
            return !answer.is_null();
        },
        60s))
        << "the picker stayed open: the typed path was not taken";
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["value"]["installPath"], (target / "maravelvorlen").string());
    // GTK complains for every key typed into a folder it cannot list.
    EXPECT_EQ(read_file(launcher.output).find("Gtk-CRITICAL"), std::string::npos) << read_file(launcher.output);
}

}  // namespace
}  // namespace vorlen::testing
