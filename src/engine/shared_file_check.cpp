#include "engine/shared_file_check.h"

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "net/sha256_stream.h"
#include "platform/file_io.h"
#include "platform/run_on_threads.h"

namespace vorlen {
namespace {

constexpr std::size_t kReadBlock = 131'072;
constexpr unsigned kMaxCheckThreads = 8;

// One run of the check, shared by its threads.
class Check {
public:
    Check(const RootFolder& root, const std::vector<FileToCheck>& files, const CheckControls& controls)
        : root_(root), files_(files), controls_(controls) {}

    Expected<std::vector<std::size_t>> run() {
        auto work = [this]() noexcept { take_files(); };
        platform::run_on_threads(kMaxCheckThreads, files_.size(), work);
        if (interruption_) return std::move(*interruption_);
        std::sort(mismatching_.begin(), mismatching_.end());
        return std::move(mismatching_);
    }

private:
    void take_files() noexcept {
        std::size_t index = 0;
        try {
            const auto block = std::make_unique_for_overwrite<char[]>(kReadBlock);
            for (index = next_++; index < files_.size(); index = next_++) {
                const auto verdict = check(index, std::span(block.get(), kReadBlock));
                if (!verdict) return;  // interrupted
                if (*verdict) {
                    if (controls_.counted) controls_.counted->fetch_add(files_[index].counts);
                    continue;
                }
                std::lock_guard lock(mutex_);
                mismatching_.push_back(index);
            }
        } catch (...) {
            // Out of memory: the file at hand, and those no thread reached,
            // count as not matching; they are rebuilt.
            std::lock_guard lock(mutex_);
            for (; index < files_.size(); index = next_++) mismatching_.push_back(index);
        }
    }

    // Whether the file matches its digest; nothing once the check must end.
    std::optional<bool> check(std::size_t index, std::span<char> block) {
        const FileToCheck& file = files_[index];
        auto fd = root_.open_file(file.path, O_RDONLY);
        if (!fd) return false;
        Sha256Stream digest;
        for (std::uint64_t offset = 0;; offset += block.size()) {
            if (interrupted()) return std::nullopt;
            if (controls_.probe) controls_.probe(index, offset);
            auto n = platform::read_up_to(fd->get(), block);
            if (!n) return false;
            digest.update(std::string_view(block.data(), *n));
            if (*n < block.size()) break;
        }
        return digest.finish_hex() == file.sha256;
    }

    // Asked before every block, so a large file holds up neither a pause
    // nor a close; once one thread has seen it, the others stop too.
    bool interrupted() {
        if (ended_.load()) return true;
        if (!controls_.interrupted) return false;
        auto error = controls_.interrupted();
        if (!error) return false;
        std::lock_guard lock(mutex_);
        if (!interruption_) interruption_ = std::move(*error);
        ended_.store(true);
        return true;
    }

    const RootFolder& root_;
    const std::vector<FileToCheck>& files_;
    const CheckControls& controls_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> ended_{false};
    std::mutex mutex_;  // guards the two below
    std::vector<std::size_t> mismatching_;
    std::optional<Error> interruption_;
};

}  // namespace

Expected<std::vector<std::size_t>> mismatching_files(const RootFolder& root, const std::vector<FileToCheck>& files,
                                                     const CheckControls& controls) {
    return Check(root, files, controls).run();
}

}  // namespace vorlen
