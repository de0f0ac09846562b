#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vorlen::testing {

// The error text of the newest line of `launcher.log` in `root`, without
// its time.
inline std::string last_journal_text(const std::filesystem::path& root) {
    std::string journal = read_file(root / "launcher.log");
    if (!journal.empty() && journal.back() == '\n') journal.pop_back();
    const auto line = journal.substr(journal.rfind('\n') == std::string::npos ? 0 : journal.rfind('\n') + 1);
    const auto text = line.find("} ");
    return text == std::string::npos ? line : line.substr(text + 2);
}

}  // namespace vorlen::testing
