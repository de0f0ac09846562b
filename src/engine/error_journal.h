#pragma once

// The error journal `launcher.log` in the game root, and the attaching of a
// user-facing sentence to an operating-system error.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/expected.h"

namespace vorlen {

class RootFolder;

// A journal larger than this is deleted before the next line is written,
// so it may pass the limit by one line and then starts over. A journal with
// more than one name is never written: it is replaced by a new file, and
// the file behind its other names keeps its bytes.
inline constexpr std::uint64_t kJournalSizeLimit = 524'288;

// One journal line: "SystemTime { intervals: N } " + text + "\n", N being
// 100-ns intervals since 1601-01-01 UTC.
std::string journal_line(std::uint64_t intervals, std::string_view text);

// Appends the error's full text to folder/launcher.log when it can and
// returns that text. Never fails: a missing folder, a link in the path, a
// read-only or locked journal only mean that no line is written.
std::string log_error(const std::filesystem::path& folder, const Error& error);
// The same in the root a job holds: the line goes into the folder the job
// works in, reached from its descriptor, wherever the root's path leads by
// now.
std::string log_error(const RootFolder& root, const Error& error);

// A failed file-system step gets `message` as its outermost sentence; the
// system's error stays as the cause. Success passes through.
template <typename T>
Expected<T> with_context(Expected<T> result, std::string message) {
    if (result.ok()) return result;
    return std::move(result).error().with_context(std::move(message));
}

}  // namespace vorlen
