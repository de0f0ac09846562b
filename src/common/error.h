#pragma once

// Errors are values. An Error is a chain of sentences, outermost first; each
// further entry is the cause of the one before it. The full text joins every
// entry with ": ", and that text is what reaches the page and the journal, so
// entries are never rewritten or dropped while an error travels outward.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlen {

class Error {
public:
    // An error made of one sentence (or one facility's own text).
    explicit Error(std::string message);

    // The operating system's error for `code` (an errno value): its message
    // text, one space and "(os error N)".
    static Error from_os(int code);

    // The current errno as an operating-system error.
    static Error from_errno();

    // A new error whose first entry is `outer` and whose causes are this
    // error's entries, unchanged.
    [[nodiscard]] Error with_context(std::string outer) const&;
    [[nodiscard]] Error with_context(std::string outer) &&;

    // The outermost sentence.
    [[nodiscard]] const std::string& message() const { return entries_.front(); }

    // Every entry, outermost first.
    [[nodiscard]] const std::vector<std::string>& entries() const { return entries_; }

    // The full text: every entry joined by ": ".
    [[nodiscard]] std::string text() const;

    // The errno of the innermost entry when it came from the operating system.
    [[nodiscard]] std::optional<int> os_code() const { return os_code_; }

private:
    Error(std::vector<std::string> entries, std::optional<int> os_code)
        : entries_(std::move(entries)), os_code_(os_code) {}

    std::vector<std::string> entries_;
    std::optional<int> os_code_;
};

}  // namespace vorlen
