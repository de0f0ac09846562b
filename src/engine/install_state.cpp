/*
 * Reads and writes the install state kept in a game root's `state.json`. Both `load_state`
 * overloads treat an absent file as the empty state. Otherwise they open the file without
 * following a link and pass the descriptor to `read_state_file`. That function bounds the size
 * through fstat, reads the bytes and hands them to `read_install_state`, which parses them with
 * the record schema and checks each stored directory name. Saving serializes the state first and
 * then writes it with `save_file_atomically` through a `RootFolder`; the path overload opens that
 * folder just for the one save.
 */
#include "engine/install_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "common/json_reader.h"
#include "engine/atomic_save.h"
#include "engine/game_layout.h"
#include "engine/game_root.h"
#include "engine/path_safety.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

json::Record<Installed> installed_record() {
    // The schema is built once, on the first call, as a function-local static, and each call
    // returns a copy of it.
    static const auto record = json::Record<Installed>("Installed", json::UnknownKeys::skip)
                                   .field("directory", &Installed::directory)
                                   .field("version", &Installed::version)
                                   .field("sequence", &Installed::sequence);
    return record;
}

json::Record<InstallState> install_state_record() {
    static const auto record = json::Record<InstallState>("InstallState", json::UnknownKeys::skip)
                                   .field("current", &InstallState::current, json::optional(installed_record()))
                                   .field("previous", &InstallState::previous, json::optional(installed_record()))
                                   .field("highestSequence", &InstallState::highest_sequence);
    return record;
}

nlohmann::ordered_json installed_json(const Installed& installed) {
    nlohmann::ordered_json object;
    // An ordered_json object keeps insertion order, so the order of these assignments fixes the
    // key order in the output.
    object["directory"] = installed.directory;
    object["version"] = installed.version;
    object["sequence"] = installed.sequence;
    return object;
}

std::string dump(const nlohmann::ordered_json& value) {
    // Indent -1 gives compact output, and ensure_ascii false writes non-ASCII text as UTF-8. The
    // replace handler turns invalid UTF-8 into U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The state held by the open `state.json`, bounded before it is parsed.
Expected<InstallState> read_state_file(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return Error::from_errno();
    // This rejects an oversized file before any byte is read. `read_install_state` checks the
    // count again on the bytes actually read.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxStateFileBytes) return Error(std::string(kStateInvalid));
    VORLEN_TRY_ASSIGN(bytes, platform::read_at_most(fd, kMaxStateFileBytes));
    return read_install_state(bytes);
}

}  // namespace

Expected<InstallState> load_state(const std::filesystem::path& root) {
    const auto path = root / kStateFileName;
    VORLEN_TRY(check_path_safety(path));

    struct stat before {};
    // Any stat failure, not only a missing file, yields the empty state: no current install and
    // highest_sequence 0.
    if (::stat(path.c_str(), &before) != 0) return InstallState{};

    // The name may change between stat and open. Because links are refused here, a link put in the
    // file's place fails rather than being followed.
    VORLEN_TRY_ASSIGN(fd, platform::open_regular_file(path, O_RDONLY, platform::LinkPolicy::refuse));
    return read_state_file(fd.get());
}

Expected<InstallState> load_state(const RootFolder& root) {
    const auto path = root.path() / kStateFileName;
    // An entry that cannot be found beneath the root's descriptor is the empty state, as in the
    // path overload.
    if (!root.entry_info(path)) return InstallState{};
    VORLEN_TRY_ASSIGN(fd, root.open_file(path, O_RDONLY));
    return read_state_file(fd.get());
}

Expected<InstallState> read_install_state(std::string_view bytes) {
    // The bound is repeated here because callers may pass bytes that never went through
    // `read_state_file`.
    if (bytes.size() > kMaxStateFileBytes) return Error(std::string(kStateInvalid));

    auto state = json::read(bytes, install_state_record());
    // Parse and shape errors keep their own message, with the damaged-state text added as context.
    if (!state.ok()) return std::move(state).error().with_context(std::string(kStateDamaged));

    // Both optional slots are visited through pointers. An empty slot is skipped, and one bad
    // directory name rejects the whole state.
    for (const auto* installed : {&state->current, &state->previous}) {
        if (*installed && !is_version_dir_name((*installed)->directory)) {
            return Error(std::string(kInvalidDirectoryInState));
        }
    }
    return std::move(state).value();
}

Expected<void> save_state(const RootFolder& root, const InstallState& state) {
    // The whole JSON text is built before the atomic save starts.
    return save_file_atomically(root, root.path() / kStateFileName, serialize_install_state(state));
}

Expected<void> save_state(const std::filesystem::path& root, const InstallState& state) {
    // If the root cannot be opened, the error returns before anything is written.
    VORLEN_TRY_ASSIGN(folder, RootFolder::open(root));
    return save_state(folder, state);
}

std::string serialize_installed(const Installed& installed) { return dump(installed_json(installed)); }

std::string serialize_install_state(const InstallState& state) {
    nlohmann::ordered_json object;
    // "current" is always written, as null when empty, while "previous" is left out entirely when
    // absent.
    object["current"] = state.current ? installed_json(*state.current) : nlohmann::ordered_json(nullptr);
    if (state.previous) object["previous"] = installed_json(*state.previous);
    object["highestSequence"] = state.highest_sequence;
    return dump(object);
}

}  // namespace vorlen
