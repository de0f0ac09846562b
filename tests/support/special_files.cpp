#include "support/special_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vorlen::testing {

const std::vector<SpecialCase>& special_cases() {
    static const std::vector<SpecialCase> cases = {
        {"NamedPipe", SpecialEntry::named_pipe},
        {"Folder", SpecialEntry::folder},
        {"DeviceLink", SpecialEntry::device_link},
    };
    return cases;
}

void plant_special(const std::filesystem::path& path, SpecialEntry entry) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove_all(path);
    switch (entry) {
        case SpecialEntry::named_pipe:
            if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
            break;
        case SpecialEntry::folder: std::filesystem::create_directory(path); break;
        case SpecialEntry::device_link: std::filesystem::create_symlink("/dev/zero", path); break;
    }
}

bool returns_promptly(const std::function<void()>& reader, const std::filesystem::path& pipe,
                      std::chrono::seconds limit) {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::thread worker([&] {
        reader();
        std::lock_guard lock(mutex);
        done = true;
        done_changed.notify_all();
    });
    bool prompt;
    {
        std::unique_lock lock(mutex);
        prompt = done_changed.wait_for(lock, limit, [&] { return done; });
    }
    if (!prompt && !pipe.empty()) {
        // Both ends at once: a blocked open for reading or for writing can
        // complete. What a writer sent is drained; closing then ends a
        // reader's wait with end of file, and a later writer gets EPIPE
        // rather than the signal.
        ::signal(SIGPIPE, SIG_IGN);
        const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            char sink[4096];
            for (int round = 0; round < 20; ++round) {
                while (::read(fd, sink, sizeof sink) > 0) {}
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(fd);
        }
    }
    worker.join();
    return prompt;
}

}  // namespace vorlen::testing
