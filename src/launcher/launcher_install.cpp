#include "launcher/launcher_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/detached_process.h"
#include "platform/file_io.h"
#include "platform/file_sync.h"
#include "platform/process_end.h"
#include "platform/rename.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

// A new file with `bytes`, flushed, executable by its owner only or by all.
Expected<void> write_executable(const std::filesystem::path& path, std::span<const char> bytes, mode_t mode) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd) return Error::from_errno();
    VORLEN_TRY(platform::write_all(fd.get(), std::string_view(bytes.data(), bytes.size())));
    if (::fchmod(fd.get(), mode) != 0) return Error::from_errno();
    return platform::sync_file(fd.get());
}

Expected<std::string> read_whole(const std::filesystem::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return Error::from_errno();
    return platform::read_to_end(fd.get());
}

// The launcher that started this apply run, while it still runs from
// `target` (read before `target` is replaced).
std::optional<pid_t> starting_launcher(const std::filesystem::path& target) {
    const pid_t parent = ::getppid();
    std::error_code ec;
    const auto running = std::filesystem::read_symlink("/proc/" + std::to_string(parent) + "/exe", ec);
    if (ec) return std::nullopt;
    const auto wanted = std::filesystem::weakly_canonical(target, ec);
    if (ec || running != wanted) return std::nullopt;
    return parent;
}

// Long enough for the launcher's pending requests to give up.
constexpr std::chrono::seconds kStartingLauncherWait{60};

}  // namespace

Expected<void> check_launcher_binary(std::span<const char> bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // ELF magic, 64-bit class, little-endian, machine EM_X86_64 (62).
    const bool x86_64_elf = bytes.size() >= 64 && at(0) == 0x7F && at(1) == 'E' && at(2) == 'L' && at(3) == 'F' &&
                            at(4) == 2 && at(5) == 1 && at(18) == 62 && at(19) == 0;
    if (!x86_64_elf) return Error("invalid updater binary format");
    return success();
}

Expected<std::filesystem::path> write_private_launcher(std::span<const char> bytes,
                                                       const std::filesystem::path& parent) {
    std::string pattern = (parent / "vorlen-launcher-update-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(buffer.data()) == nullptr) return Error("failed to create temporary directory");
    const std::filesystem::path executable = std::filesystem::path(buffer.data()) / "vorlen-launcher";
    auto written = write_executable(executable, bytes, 0700);
    if (!written.ok()) return std::move(written).error().with_context("failed to write the launcher update");
    return executable;
}

Expected<void> replace_launcher(const std::filesystem::path& new_executable, const std::filesystem::path& target) {
    auto bytes = read_whole(new_executable);
    if (!bytes.ok()) return std::move(bytes).error().with_context("failed to read the launcher update");
    const std::filesystem::path folder = target.parent_path();
    const std::filesystem::path staged = folder / ("." + target.filename().string() + ".update");
    std::error_code ignored;
    std::filesystem::remove(staged, ignored);  // a leftover of an interrupted apply
    auto written = write_executable(staged, *bytes, 0755);
    if (written.ok()) written = platform::rename_replacing(staged, target);
    if (!written.ok()) {
        std::filesystem::remove(staged, ignored);
        return std::move(written).error().with_context("failed to replace the launcher");
    }
    (void)platform::sync_directory(folder);  // the rename is done; durability is best effort
    return success();
}

int apply_launcher_update(const std::filesystem::path& source, const std::filesystem::path& target) {
    const std::optional<pid_t> starting = starting_launcher(target);
    auto replaced = replace_launcher(source, target);
    if (!replaced.ok()) {
        std::fprintf(stderr, "%s\n", replaced.error().text().c_str());
        return 1;
    }
    // The staged copy is only needed until the rename; Linux lets a running
    // program remove its own file. A folder that is not empty stays.
    std::error_code ignored;
    if (source.parent_path().filename().string().starts_with("vorlen-launcher-update-")) {
        std::filesystem::remove(source, ignored);
        std::filesystem::remove(source.parent_path(), ignored);
    }
    // Until the launcher that started this run has ended it holds the
    // single-instance claim, and a new launcher would hand over to it and
    // end at once. A launcher that will not end is not waited for forever.
    if (starting) (void)platform::wait_for_process_end(*starting, kStartingLauncherWait);
    auto started = platform::spawn_detached(target, {}, target.parent_path());
    if (!started.ok()) {
        std::fprintf(stderr, "%s\n", started.error().with_context("failed to restart the launcher").text().c_str());
        return 1;
    }
    return 0;
}

}  // namespace vorlen
