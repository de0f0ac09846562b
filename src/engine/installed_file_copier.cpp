#include "engine/installed_file_copier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "engine/game_file_create.h"
#include "net/sha256_stream.h"
#include "platform/file_copy.h"
#include "platform/file_io.h"

namespace vorlen::prefetch {
namespace {

constexpr std::size_t kHashBlock = 131'072;

// Installed files are reused only when they are still ordinary files of the
// folder the job holds, reached without a link: a pipe or device put in
// their place must not stall the copy, and a root whose path leads to
// another folder by now must not lend it its files. Any failure sends the
// file back to be rebuilt chunk by chunk, which reports it.
platform::UniqueFd open_source(const RootFolder& root, const std::filesystem::path& path) {
    auto opened = root.open_file(path, O_RDONLY);
    if (!opened) return platform::UniqueFd();
    return std::move(*opened);
}

// The digest of the first `size` bytes of `fd`, and whether there were
// exactly that many.
bool digest_matches(int fd, std::uint64_t size, const std::string& expected) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != size) return false;
    const auto block = std::make_unique_for_overwrite<char[]>(kHashBlock);
    Sha256Stream digest;
    for (std::uint64_t offset = 0; offset < size;) {
        const auto n = platform::read_up_to_at(fd, offset, std::span(block.get(), kHashBlock));
        if (!n || *n == 0) return false;
        digest.update(std::string_view(block.get(), *n));
        offset += *n;
    }
    return digest.finish_hex() == expected;
}

}  // namespace

InstalledFileCopier::InstalledFileCopier(unsigned threads, std::size_t max_waiting, platform::FileFlusher& flusher,
                                         const RootFolder& root)
    : flusher_(flusher), root_(root), workers_(threads, max_waiting, [this](CopyJob& job) { copy_or_report(job); }) {}

InstalledFileCopier::~InstalledFileCopier() { stopping_ = true; }

void InstalledFileCopier::submit(CopyJob job) { workers_.submit(std::move(job)); }

bool InstalledFileCopier::try_submit(CopyJob& job) { return workers_.try_submit(job); }

bool InstalledFileCopier::wait_for(std::chrono::milliseconds timeout) { return workers_.wait_idle_for(timeout); }

std::vector<std::size_t> InstalledFileCopier::linked_files() {
    std::lock_guard lock(linked_mutex_);
    return linked_;
}

std::vector<std::size_t> InstalledFileCopier::failed_files() {
    std::lock_guard lock(failed_mutex_);
    std::vector<std::size_t> failed = failed_;
    std::sort(failed.begin(), failed.end());
    return failed;
}

void InstalledFileCopier::copy_or_report(CopyJob& job) noexcept {
    try {
        // The installed file is already on disk: linking it writes nothing.
        if (link_whole_file(job)) {
            linked_bytes_.fetch_add(job.size);
            return;
        }
        if (copy(job)) {
            copied_bytes_.fetch_add(job.size);
            return;
        }
    } catch (...) {
        // The caller assembles the file instead.
    }
    std::lock_guard lock(failed_mutex_);
    failed_.push_back(job.file_index);
}

// Links the installed file as the target when the job's pieces are that
// file whole, in order, and it has the target's mode (changing the mode
// would change the installed file's too). The link is made to the very file
// opened and checked (see RootFolder::link), so a name swapped meanwhile
// cannot slip in.
bool InstalledFileCopier::link_whole_file(const CopyJob& job) {
    if (job.pieces.empty()) return false;
    const std::filesystem::path& path = job.pieces.front().path;
    std::uint64_t offset = 0;
    for (const LocalChunk& piece : job.pieces) {
        if (piece.path != path || piece.offset != offset) return false;
        offset += piece.size;
    }
    if (offset != job.size) return false;
    const platform::UniqueFd source = open_source(root_, path);
    struct stat info {};
    // An installed file with other names already is copied: two game files
    // of the new version must never share one file, as the game may change
    // one of them.
    if (!source || ::fstat(source.get(), &info) != 0 || info.st_nlink != 1 ||
        static_cast<std::uint64_t>(info.st_size) != job.size ||
        (info.st_mode & 07777) != game_file_mode(job.executable))
        return false;
    if (!root_.link(source.get(), path, job.target)) return false;  // a filesystem without links, say: copied instead
    // Another job may have linked the same file meanwhile: then both copy.
    if (::fstat(source.get(), &info) != 0 || info.st_nlink != 2) {
        (void)root_.remove_file(job.target);
        return false;
    }
    // Not hashed now: the installed file's name can still change it until
    // the new version is in place, so the caller hashes it last.
    std::lock_guard lock(linked_mutex_);
    linked_.push_back(job.file_index);
    return true;
}

bool InstalledFileCopier::copy(CopyJob& job) {
    auto created = create_game_file(root_, job.target, job.executable, true);
    if (!created) return false;
    platform::UniqueFd target = std::move(created).value();
    platform::UniqueFd source;
    const std::filesystem::path* source_path = nullptr;
    std::uint64_t written = 0;
    for (const LocalChunk& piece : job.pieces) {
        if (stopping_) return false;
        if (!source_path || *source_path != piece.path) {
            source = open_source(root_, piece.path);
            if (!source) return false;
            source_path = &piece.path;
        }
        if (!platform::copy_file_bytes(source.get(), piece.offset, target.get(), written, piece.size)) return false;
        written += piece.size;
    }
    if (!digest_matches(target.get(), written, job.sha256)) return false;
    // A flush failure is reported by the flusher when the caller finishes it.
    (void)flusher_.submit(std::move(target));
    return true;
}

}  // namespace vorlen::prefetch
