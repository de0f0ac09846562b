#include "engine/error_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/game_layout.h"
#include "engine/root_folder.h"
#include "platform/file_io.h"
#include "platform/system_time.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

void append_to_journal(const RootFolder& root, std::string_view text) {
    const auto path = root.path() / kJournalName;
    if (auto info = root.entry_info(path); info && static_cast<std::uint64_t>(info->st_size) > kJournalSizeLimit)
        (void)root.remove_file(path);

    // A link there is refused, not followed; a pipe there must not keep the
    // failing command from answering.
    auto fd = root.open_file(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (!fd) return;
    // A second name (a hard link planted there) would carry the line into
    // another file: the journal starts over in a new file of its own, as a
    // partial download does.
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) return;
    if (info.st_nlink > 1) {
        auto fresh = root.create_file(path, O_WRONLY, 0644);
        if (!fresh) return;
        const int flags = ::fcntl(fresh->get(), F_GETFL);
        if (flags < 0 || ::fcntl(fresh->get(), F_SETFL, flags | O_APPEND) != 0) return;
        *fd = std::move(*fresh);
    }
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
    try {
        // Only an existing game root gets a journal; the journal never
        // creates folders. Held open, the root reaches the journal without a
        // link, whatever is exchanged meanwhile.
        if (auto root = RootFolder::open(folder)) return log_error(*root, error);
    } catch (...) {
        // The journal is best effort; the caller still answers with the text.
    }
    return error.text();
}

std::string log_error(const RootFolder& root, const Error& error) {
    std::string text = error.text();
    try {
        append_to_journal(root, text);
    } catch (...) {
        // The journal is best effort; the caller still answers with the text.
    }
    return text;
}

}  // namespace vorlen
