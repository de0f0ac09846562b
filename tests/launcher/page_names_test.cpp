// The page and the launcher name the same commands and events: the page
// calls each command of the launcher's table by its name and listens to the
// events the back end pushes, and names nothing else. A name written
// differently on one side would fail only at run time, as "Command NAME not
// found" or an event nobody hears.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/install_progress.h"
#include "launcher/commands.h"
#include "launcher/launcher_update_commands.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// Every first argument of the calls matching `call` in the page's sources.
std::set<std::string> page_names(const std::regex& call) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VORLEN_SOURCE_DIR) / "web" / "src")) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".ts" && extension != ".tsx")) continue;
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
            names.insert((*it)[1].str());
    }
    return names;
}

TEST(PageNames, PageCallsExactlyTheLauncherCommands) {
    std::set<std::string> launcher;
    for (const auto& command : launcher_commands()) launcher.insert(std::string(command.name));

    const auto page = page_names(std::regex(R"(invokeCommand(?:<[^(]*>)?\(\s*'([^']+)')"));
    EXPECT_EQ(page, launcher);
}

TEST(PageNames, PageListensToExactlyThePushedEvents) {
    const std::set<std::string> pushed{std::string(kInstallProgressEvent), std::string(kLauncherUpdateProgressEvent)};

    const auto page = page_names(std::regex(R"(listenTo(?:<[^(]*>)?\(\s*'([^']+)')"));
    EXPECT_EQ(page, pushed);
}

}  // namespace
}  // namespace vorlen
