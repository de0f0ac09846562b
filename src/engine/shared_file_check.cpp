#include "engine/shared_file_check.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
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

bool matches(const RootFolder& root, const FileToCheck& file, std::span<char> block) {
    auto fd = root.open_file(file.path, O_RDONLY);
    if (!fd) return false;
    Sha256Stream digest;
    for (;;) {
        auto n = platform::read_up_to(fd->get(), block);
        if (!n) return false;
        digest.update(std::string_view(block.data(), *n));
        if (*n < block.size()) break;
    }
    return digest.finish_hex() == file.sha256;
}

}  // namespace

std::vector<std::size_t> mismatching_files(const RootFolder& root, const std::vector<FileToCheck>& files) {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::vector<std::size_t> mismatching;
    auto work = [&]() noexcept {
        std::size_t index = 0;
        try {
            const auto block = std::make_unique_for_overwrite<char[]>(kReadBlock);
            for (index = next++; index < files.size(); index = next++) {
                if (matches(root, files[index], std::span(block.get(), kReadBlock))) continue;
                std::lock_guard lock(mutex);
                mismatching.push_back(index);
            }
        } catch (...) {
            // Out of memory: the file at hand, and those no thread reached,
            // count as not matching; they are rebuilt.
            std::lock_guard lock(mutex);
            for (; index < files.size(); index = next++) mismatching.push_back(index);
        }
    };
    platform::run_on_threads(kMaxCheckThreads, files.size(), work);
    std::sort(mismatching.begin(), mismatching.end());
    return mismatching;
}

}  // namespace vorlen
