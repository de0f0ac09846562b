#include "engine/error_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/game_layout.h"
#include "engine/root_folder.h"
#include "platform/file_io.h"
#include "platform/system_time.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

void append_to_journal(const std::filesystem::path& folder, std::string_view text) {
    // Only an existing game root gets a journal; the journal never creates
    // folders. The root is held open, so the journal is reached from it
    // and never through a link, whatever is exchanged meanwhile.
    auto root = RootFolder::open(folder);
    if (!root) return;

    const auto path = folder / kJournalName;
    if (auto info = root->entry_info(path); info && static_cast<std::uint64_t>(info->st_size) > kJournalSizeLimit)
        (void)root->remove_file(path);

    // A link there is refused, not followed; a pipe there must not keep the
    // failing command from answering.
    auto fd = root->open_file(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (!fd) return;
    // One write call, so lines of two commands failing at once do not mix.
    // A journal line that cannot be written is lost; the error it records
    // still reaches the page.
    (void)platform::write_all(fd->get(), journal_line(platform::precise_system_time(), text));
}

}  // namespace

std::string journal_line(std::uint64_t intervals, std::string_view text) {
    std::string line = "SystemTime { intervals: ";
    line += std::to_string(intervals);
    line += " } ";
    line += text;
    line += '\n';
    return line;
}

std::string log_error(const std::filesystem::path& folder, const Error& error) {
    std::string text = error.text();
    try {
        append_to_journal(folder, text);
    } catch (...) {
        // The journal is best effort; the caller still answers with the text.
    }
    return text;
}

}  // namespace vorlen
