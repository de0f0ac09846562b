// The demo game: writes down how it was started, then stays alive so the
// launcher sees it running, until it is killed or its waiting time is over.
//
// The record goes to "launch-record.json" next to the executable (written
// through a temporary file and a rename, so a reader never sees half of it):
//   {"pid":N,"newSession":true,"arguments":[...],"workingDirectory":"...",
//    "descriptors":[{"fd":0,"target":"/dev/null"},...]}
// The arguments are those after the program name. The descriptors are the
// ones open when the program starts, before it opens anything itself.
//
// It stays alive for 600 seconds, or for the seconds given by an argument
// "--demo-wait-seconds=N"; every other argument is only recorded.

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWaitOption = "--demo-wait-seconds=";
constexpr long kDefaultWaitSeconds = 600;

nlohmann::json open_descriptors() {
    // Read the names first: the directory listing holds a descriptor of its
    // own, which must not appear in the record.
    std::vector<int> fds;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc{}) fds.push_back(fd);
    }
    nlohmann::json list = nlohmann::json::array();
    for (const int fd : fds) {
        if (fcntl(fd, F_GETFD) == -1) continue;  // the listing's own, closed by now
        std::error_code link_ec;
        const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), link_ec);
        list.push_back({{"fd", fd}, {"target", link_ec ? std::string() : target.string()}});
    }
    return list;
}

long wait_seconds(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(kWaitOption)) {
            const std::string_view number = arg.substr(kWaitOption.size());
            long seconds = 0;
            if (std::from_chars(number.data(), number.data() + number.size(), seconds).ec == std::errc{} &&
                seconds >= 0) {
                return seconds;
            }
        }
    }
    return kDefaultWaitSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    nlohmann::json record;
    record["descriptors"] = open_descriptors();
    record["pid"] = static_cast<long>(getpid());
    record["newSession"] = getsid(0) == getpid();
    record["arguments"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) record["arguments"].push_back(argv[i]);
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    record["workingDirectory"] = ec ? std::string() : cwd.string();

    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "demo-game: cannot find its own folder: %s\n", ec.message().c_str());
        return 1;
    }
    const fs::path target = self.parent_path() / "launch-record.json";
    const fs::path temporary = self.parent_path() / ("launch-record.json." + std::to_string(getpid()) + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << record.dump() << '\n';
        if (!out.flush()) {
            std::fprintf(stderr, "demo-game: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        std::fprintf(stderr, "demo-game: cannot write %s: %s\n", target.c_str(), ec.message().c_str());
        return 1;
    }

    std::this_thread::sleep_for(std::chrono::seconds(wait_seconds(argc, argv)));
    return 0;
}
