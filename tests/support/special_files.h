#pragma once

// Entries that are not ordinary files, planted where a reader expects one,
// and a way to run that reader so that one which waits on a pipe fails the
// test instead of hanging it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vorlen::testing {

enum class SpecialEntry {
    named_pipe,
    folder,
    // A link to /dev/zero: endless bytes for a reader that follows links.
    device_link,
};

struct SpecialCase {
    std::string name;
    SpecialEntry entry;
};

// Every kind, for tables of cases.
const std::vector<SpecialCase>& special_cases();

// Replaces whatever is at `path` (a file, or nothing) with `entry`.
void plant_special(const std::filesystem::path& path, SpecialEntry entry);

// Runs `reader` on a thread of its own. When it has not returned within
// `limit`, the pipe at `pipe` (if any) is opened from both ends so a reader
// blocked on it can go on, and false is returned: the reader waited.
bool returns_promptly(const std::function<void()>& reader, const std::filesystem::path& pipe,
                      std::chrono::seconds limit = std::chrono::seconds(10));

}  // namespace vorlen::testing
