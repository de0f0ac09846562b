/*
 * Checks a manifest against the launcher's config and platform. `validate_manifest` runs the
 * identity check, then `validate_release_content`, then the launch-entry check, and stops at the
 * first error. `validate_release_content` checks, in order: metadata bounds, case-folded name
 * collisions and paths through non-folders, file and chunk digests and sizes, the Windows ban on
 * links, and that each link's target stays in the game folder. `check_chunk_metadata` is also
 * exposed to check a single chunk. `check_installable` rejects Linux releases that contain links.
 */
#include "engine/manifest_validation.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "common/hex.h"
#include "engine/release_path.h"

namespace vorlen {
namespace {

// Each name's kind is recorded so the prefix walk can tell folders from files and links.
enum class EntryKind { file, dir, link };

// On overflow the builtin stores the wrapped value in `sum` and returns true. Callers therefore
// fail at once rather than keep the wrapped total.
bool add_overflows(std::uint64_t& sum, std::uint64_t value) { return __builtin_add_overflow(sum, value, &sum); }

Expected<void> check_identity(const Manifest& m, const LauncherConfig& config, std::string_view platform) {
    // All four fields must match exactly; there is no case folding and no prefix matching.
    if (m.schema != kManifestSchema || m.game_id != config.id || m.platform != platform || m.channel != config.channel)
        return Error("This release does not match this launcher, platform or channel.");
    return success();
}

Expected<void> check_metadata(const Manifest& m) {
    // Sequences start at 1, and the version string must be non-empty and within its byte bound.
    if (m.sequence < 1 || m.version.empty() || m.version.size() > kMaxVersionBytes || m.notes.size() > kMaxNotesBytes)
        return Error("Invalid release metadata.");
    // Added in 64 bits: three list sizes cannot overflow it.
    const std::uint64_t entries = std::uint64_t{m.files.size()} + m.directories.size() + m.links.size();
    if (entries > kMaxReleaseEntries) return Error("Release contains too many entries.");
    if (m.total_bytes > kMaxReleaseBytes) return Error("Release exceeds the 64 GB limit.");
    return success();
}

// Names must stay distinct where letter case is ignored (the game may be
// copied to a case-insensitive volume), and no path may pass through a file
// or link: only folders have children.
Expected<void> check_names(const Manifest& m) {
    std::unordered_map<std::string, EntryKind> names;
    names.reserve(m.files.size() + m.directories.size() + m.links.size());
    auto add = [&](const std::string& path, EntryKind kind) -> Expected<void> {
        VORLEN_TRY(validate_release_path(path));
        // Keys are lower-cased, so "Data/A.pak" and "data/a.pak" collide, and so do a file and a
        // folder with the same name.
        if (!names.emplace(lower_case_path(path), kind).second)
            return Error("Release contains colliding file names: " + path);
        return success();
    };
    for (const auto& file : m.files) VORLEN_TRY(add(file.path, EntryKind::file));
    for (const auto& dir : m.directories) VORLEN_TRY(add(dir, EntryKind::dir));
    for (const auto& link : m.links) VORLEN_TRY(add(link.path, EntryKind::link));

    std::string prefix;
    for (const auto& [name, kind] : names) {
        // Each slash marks one prefix: "a/b/c" looks up "a" and then "a/b". A prefix not listed at
        // all passes as an implied folder.
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            prefix.assign(name, 0, slash);
            const auto found = names.find(prefix);
            if (found != names.end() && found->second != EntryKind::dir)
                return Error("A release path traverses a file or symbolic link.");
        }
    }
    return success();
}

Expected<void> check_files_and_chunks(const Manifest& m) {
    std::unordered_map<std::string_view, const Chunk*> by_sha;
    std::unordered_map<std::string_view, const Chunk*> by_download;
    std::uint64_t release_sum = 0;
    for (const auto& file : m.files) {
        if (!is_lower_hex_digest(file.sha256)) return Error("Invalid file checksum.");
        std::uint64_t file_sum = 0;
        for (const auto& chunk : file.chunks) {
            VORLEN_TRY(check_chunk_metadata(chunk));
            // The first chunk seen for a digest is the one kept, since emplace never overwrites.
            // Any later chunk with the same digest must equal it in every field.
            if (const auto seen = by_sha.find(chunk.sha256); seen != by_sha.end() && !(*seen->second == chunk))
                return Error("Conflicting chunk metadata.");
            // The same holds for download digests, so one transfer can never describe two
            // different chunks.
            if (const auto seen = by_download.find(chunk.download_sha256);
                seen != by_download.end() && !(*seen->second == chunk))
                return Error("Conflicting download metadata.");
            by_sha.emplace(chunk.sha256, &chunk);
            by_download.emplace(chunk.download_sha256, &chunk);
            if (add_overflows(file_sum, chunk.size)) return Error("File size overflow.");
        }
        // For example, chunks of 2 MiB and 1 MiB require a file size of 3145728.
        if (file_sum != file.size) return Error("File size does not match its chunks.");
        if (add_overflows(release_sum, file_sum)) return Error("Release size overflow.");
    }
    // total_bytes must be exactly the sum of all file sizes, which is also why the 64 GB bound
    // checked earlier holds for the real content.
    if (release_sum != m.total_bytes) return Error("Release size is inconsistent.");
    return success();
}

// A link's target is resolved against the folder that holds it and must stay
// inside the game folder; the resolved path itself is not needed.
Expected<void> check_link(const Link& link) {
    VORLEN_TRY(validate_release_path(link.path));
    const std::string& target = link.target;
    // Empty and absolute targets are rejected, and so is any ':' or '\', which rules out drive
    // letters and backslash separators.
    if (target.empty() || target.front() == '/' || target.find_first_of(":\\") != std::string::npos)
        return Error("Unsafe symbolic link.");
    // Depth starts at the number of folders holding the link; "bin/tools/run" gives 2.
    std::size_t depth = 0;
    for (std::size_t slash = link.path.find('/'); slash != std::string::npos; slash = link.path.find('/', slash + 1))
        ++depth;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = target.find('/', start);
        const std::string component =
            target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // With the link at depth 2, the target "../../lib/x" goes 2, 1, 0, 1, 2 and passes.
        // "../../../x" fails at the third "..".
        if (component == "..") {
            if (depth == 0) return Error("Symbolic link escapes the game directory.");
            --depth;
        } else if (component != ".") {
            VORLEN_TRY(validate_release_path(component));
            ++depth;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return success();
}

Expected<void> check_launch_entry(const Manifest& m, const LauncherConfig& config, std::string_view platform) {
    const auto launch = config.platforms.find(std::string(platform));
    if (launch == config.platforms.end()) return Error("This platform is not supported by this game.");
    const std::string& executable = launch->second.executable;
    VORLEN_TRY(validate_release_path(executable));
    const GameFile* game = nullptr;
    for (const auto& file : m.files) {
        // The executable must match a file path exactly, without case folding.
        if (file.path == executable) {
            game = &file;
            break;
        }
    }
    if (game == nullptr) return Error("Release is missing the game executable.");
    // Where the game is started through its file mode, a release that does
    // not mark it executable could never launch.
    if (platform.starts_with("macos") && !game->executable) return Error("The macOS game is not executable.");
    if (platform.starts_with("linux") && !game->executable) return Error("The Linux game is not executable.");
    return success();
}

}  // namespace

Expected<void> check_chunk_metadata(const Chunk& chunk) {
    // Both sizes must be non-zero, the transfer no larger than the chunk, and the chunk at most
    // kMaxChunkBytes.
    if (!is_lower_hex_digest(chunk.sha256) || !is_lower_hex_digest(chunk.download_sha256) || chunk.size == 0 ||
        chunk.size > kMaxChunkBytes || chunk.download_size == 0 || chunk.download_size > chunk.size)
        return Error("Invalid release chunk size or checksum.");
    // A raw chunk's transfer is the chunk itself, so its size and digest must equal the chunk's.
    if (chunk.encoding == ChunkEncoding::raw &&
        (chunk.download_size != chunk.size || chunk.download_sha256 != chunk.sha256))
        return Error("Invalid uncompressed chunk metadata.");
    return success();
}

Expected<void> validate_manifest(const Manifest& manifest, const LauncherConfig& config, std::string_view platform) {
    VORLEN_TRY(check_identity(manifest, config, platform));
    VORLEN_TRY(validate_release_content(manifest));
    VORLEN_TRY(check_launch_entry(manifest, config, platform));
    return success();
}

Expected<void> validate_release_content(const Manifest& manifest) {
    VORLEN_TRY(check_metadata(manifest));
    VORLEN_TRY(check_names(manifest));
    VORLEN_TRY(check_files_and_chunks(manifest));
    // This rule follows the manifest's own platform field, not the platform argument passed to
    // `validate_manifest`.
    if (std::string_view(manifest.platform).starts_with("windows") && !manifest.links.empty())
        return Error("Windows releases must not contain symbolic links.");
    for (const auto& link : manifest.links) VORLEN_TRY(check_link(link));
    return success();
}

Expected<void> check_installable(const Manifest& manifest, std::string_view platform) {
    // This check is kept apart from validation: a Linux release with links is valid but cannot be
    // installed.
    if (platform.starts_with("linux") && !manifest.links.empty()) return Error(std::string(kLinksUnsupported));
    return success();
}

}  // namespace vorlen
