#include <chrono>
#include <filesystem>
#include <string>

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
        session.choose_in_picker(picker, c.typed);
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

}  // namespace
}  // namespace vorlen::testing
