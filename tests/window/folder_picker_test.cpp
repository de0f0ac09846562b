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
std::string wait_for_picker(WindowSession& session) {
    std::string found;
    eventually([&] {
        found = session.xdotool({"search", "--onlyvisible", "--name", std::string("^") + kPickerTitle + "$"});
        return !found.empty();
    });
    return found.substr(0, found.find('\n'));
}

TEST(FolderPicker, TheNativePickerOpensFromThePageAndCancellingAnswersNull) {
    WindowSession session;
    auto launcher = session.start("vorlen-launcher");
    auto page = session.connect(launcher);
    const std::string ask = std::string(R"(
        window.folderAnswer = window.vorlenShell.invoke('change_install_folder', { title: ')") + kPickerTitle +
                            R"(' }).then(value => ({ ok: true, value }), error => ({ ok: false, error }));
        return null;)";

    page->eval(ask);
    const std::string picker = wait_for_picker(session);
    ASSERT_FALSE(picker.empty()) << "the folder picker never opened";
    session.xdotool({"windowactivate", "--sync", picker});
    session.xdotool({"key", "Escape"});
    EXPECT_EQ(page->eval("return await window.folderAnswer;"), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
    const auto library = session.folders() / "data" / "games.maravelvorlen.launcher" / "library";
    EXPECT_FALSE(std::filesystem::exists(library / "launcher.log")) << "a cancel is not journaled";

    // The cancel ended the operation: the picker opens again instead of
    // the refusal of a second operation.
    page->eval(ask);
    const std::string again = wait_for_picker(session);
    ASSERT_FALSE(again.empty()) << page->eval("return await window.folderAnswer;").dump();
    session.xdotool({"windowactivate", "--sync", again});
    session.xdotool({"key", "Escape"});
    EXPECT_EQ(page->eval("return await window.folderAnswer;"), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
}

}  // namespace
}  // namespace vorlen::testing
