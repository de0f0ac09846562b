#include "engine/chunk_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>

#include "engine/game_layout.h"
#include "engine/manifest_validation.h"
#include "engine/release_fetch.h"
#include "engine/root_folder.h"
#include "net/http_client.h"
#include "platform/file_io.h"
#include "platform/secure_random.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

using platform::UniqueFd;

// Reads the file from its start into `out`, sized once. Chunk files have a
// known length; reading stops one byte past it, which is enough to tell
// that a file is longer than it should be (the length check then fails as
// it would on the whole file).
Expected<void> read_file_into(int fd, std::uint64_t expected, ByteBuffer& out) {
    out.resize_for_overwrite(static_cast<std::size_t>(expected) + 1);
    VORLEN_TRY_ASSIGN(filled, platform::read_up_to_at(fd, 0, std::span(out.data(), out.size())));
    out.shrink(filled);
    return success();
}

// The file at `path`, or an empty descriptor when there is none; any other
// failure (no access, an I/O error, a link) is an error.
Expected<UniqueFd> open_if_present(const RootFolder& root, const std::filesystem::path& path, int flags) {
    auto opened = root.open_file(path, flags);
    if (opened || opened.error().os_code() != ENOENT) return opened;
    return UniqueFd();
}

// Removes the file; one already gone is no failure.
Expected<void> remove_if_present(const RootFolder& root, const std::filesystem::path& path) {
    auto removed = root.remove_file(path);
    if (!removed && removed.error().os_code() != ENOENT) return removed;
    return success();
}

Error zstd_error(ZSTD_ErrorCode code) {
    return Error(ZSTD_getErrorString(code)).with_context(std::string(kCompressedDataInvalid));
}

// Streams every frame of `data` into `out`, sized one byte larger than
// `size` (so an overlong output is seen). Streaming, unlike one-shot
// decompression, makes the decoder's window limit hold.
Expected<void> decompress_chunk(std::string_view data, std::uint64_t size, ZSTD_DCtx* dctx, ByteBuffer& out) {
    out.resize_for_overwrite(static_cast<std::size_t>(size) + 1);
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    ZSTD_outBuffer sink{out.data(), out.size(), 0};
    for (;;) {
        const std::size_t in_before = in.pos;
        const std::size_t out_before = sink.pos;
        const std::size_t hint = ZSTD_decompressStream(dctx, &sink, &in);
        if (ZSTD_isError(hint)) return zstd_error(ZSTD_getErrorCode(hint));
        if (sink.pos > size) return zstd_error(ZSTD_error_dstSize_tooSmall);
        if (in.pos == in.size && hint == 0) break;  // every frame complete
        if (in.pos == in_before && sink.pos == out_before) return zstd_error(ZSTD_error_srcSize_wrong);  // truncated
    }
    if (sink.pos != size) return Error(std::string(kDecompressedSizeInvalid));
    out.shrink(sink.pos);
    return success();
}

template <typename T>
Expected<std::string> as_string(Expected<T> bytes) {
    if (!bytes) return std::move(bytes).error();
    return bytes->to_string();
}

}  // namespace

std::filesystem::path chunk_store_path(const std::filesystem::path& root, const Chunk& chunk) {
    return root / kDownloadsDirName / chunk.sha256;
}

std::filesystem::path chunk_part_path(const std::filesystem::path& root, const Chunk& chunk) {
    return root / kDownloadsDirName / (chunk.download_sha256 + std::string(kPartialSuffix));
}

Expected<void> check_interrupted(const EngineContext& context, const std::atomic<bool>& stop) {
    if (context.paused && context.paused->load()) return Error(std::string(kDownloadPaused));
    if (stop.load()) return Error(std::string(kDownloadStopped));
    return success();
}

Expected<ByteBuffer> verify_chunk_data(ByteBuffer data, const Chunk& chunk, ChunkWorkspace& workspace) {
    VORLEN_TRY(check_chunk_metadata(chunk));
    if (data.size() != chunk.download_size || sha256_hex(data.view()) != chunk.download_sha256)
        return Error(std::string(kDownloadChecksumFailed));
    // A raw chunk's result is its transferred bytes, and the metadata check
    // made its downloadSha256 equal to its sha256: the digest just compared
    // is the result's digest, so it is not computed a second time.
    if (chunk.encoding != ChunkEncoding::zstd) return data;
    VORLEN_TRY_ASSIGN(dctx, workspace.decoder());
    ByteBuffer result = workspace.take();
    VORLEN_TRY(decompress_chunk(data.view(), chunk.size, dctx, result));
    workspace.give(std::move(data));
    if (sha256_hex(result.view()) != chunk.sha256) return Error(std::string(kDecompressedChecksumFailed));
    return result;
}

Expected<std::string> verify_chunk_data(std::string_view data, const Chunk& chunk) {
    ChunkWorkspace workspace;
    return as_string(verify_chunk_data(ByteBuffer::copy_of(data), chunk, workspace));
}

Expected<ByteBuffer> download_chunk(const EngineContext& context, const Chunk& chunk, const std::filesystem::path& part,
                                    const std::atomic<bool>& stop, std::atomic<std::uint64_t>& downloaded,
                                    ChunkWorkspace& workspace) {
    VORLEN_TRY_ASSIGN(root, workspace.root_folder(context.root));

    // Where to start: a part file shorter than the download resumes, a
    // complete one may already be the chunk, anything else starts over. A
    // part file with another name is not this job's alone (a hard link
    // planted there would carry the appended bytes elsewhere): it starts
    // over as a new file too.
    std::uint64_t offset = 0;
    VORLEN_TRY_ASSIGN(existing, open_if_present(*root, part, O_RDWR));
    UniqueFd resumable;
    if (existing) {
        struct stat info {};
        if (::fstat(existing.get(), &info) != 0) return Error::from_errno().with_context(part.string());
        const auto length = static_cast<std::uint64_t>(info.st_size);
        if (info.st_nlink == 1 && length < chunk.download_size) {
            offset = length;
            resumable = std::move(existing);
        } else if (info.st_nlink == 1 && length == chunk.download_size) {
            ByteBuffer bytes = workspace.take();
            VORLEN_TRY(read_file_into(existing.get(), chunk.download_size, bytes));
            auto verified = verify_chunk_data(std::move(bytes), chunk, workspace);
            if (verified) return std::move(*verified);
        }
    }

    VORLEN_TRY_ASSIGN(url, release_url(context, "chunks/" + chunk.download_sha256));
    HttpRequest request{.url = url, .headers = {{"Accept-Encoding", "identity"}}};
    if (offset > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
    request.interrupt = [&]() -> std::optional<Error> {
        auto interrupted = check_interrupted(context, stop);
        if (!interrupted) return std::move(interrupted).error();
        return std::nullopt;
    };

    UniqueFd out;
    std::uint64_t received = 0;
    auto on_head = [&](const HttpResponseHead& head) -> Expected<void> {
        if (auto status_error = http_status_error(head.status, url)) return std::move(*status_error);
        if (head.status == 206) {
            const std::string expected = "bytes " + std::to_string(offset) + "-" +
                                         std::to_string(chunk.download_size - 1) + "/" +
                                         std::to_string(chunk.download_size);
            if (head.header("Content-Range") != expected) return Error(std::string(kInvalidDownloadRange));
        } else if (head.status == 200) {
            offset = 0;  // the server ignored the range and sends it all
        } else {
            return Error(std::string(kUnexpectedDownloadResponse));
        }
        if (offset > 0) {
            out = std::move(resumable);
            if (::lseek(out.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
                return Error::from_errno().with_context(part.string());
        } else {
            VORLEN_TRY_ASSIGN(fd, root->create_file(part, O_RDWR, 0644));
            out = std::move(fd);
        }
        received = offset;
        return success();
    };
    auto on_body = [&](std::span<const char> piece) -> Expected<bool> {
        VORLEN_TRY(check_interrupted(context, stop));
        downloaded.fetch_add(piece.size());
        received += piece.size();
        if (received > chunk.download_size) return Error(std::string(kOversizedChunk));
        VORLEN_TRY(platform::write_all(out.get(), std::string_view(piece.data(), piece.size())));
        return true;
    };
    auto head = context.client->stream(request, on_head, on_body);
    if (!head) return std::move(head).error();
    if (received != chunk.download_size) return Error(std::string(kDownloadEndedEarly));

    // Read back through the descriptor written, not the name.
    ByteBuffer data = workspace.take();
    VORLEN_TRY(read_file_into(out.get(), chunk.download_size, data));
    out.reset();
    auto verified = verify_chunk_data(std::move(data), chunk, workspace);
    if (!verified) {
        VORLEN_TRY(remove_if_present(*root, part));
        return std::move(verified).error();
    }
    return std::move(*verified);
}

Expected<std::string> download_chunk(const EngineContext& context, const Chunk& chunk,
                                     const std::filesystem::path& part, const std::atomic<bool>& stop,
                                     std::atomic<std::uint64_t>& downloaded) {
    ChunkWorkspace workspace;
    return as_string(download_chunk(context, chunk, part, stop, downloaded, workspace));
}

std::optional<ByteBuffer> reuse_installed_chunk(const std::filesystem::path& root, const Chunk& chunk,
                                                const LocalChunkMap& local, ChunkWorkspace& workspace) {
    auto entry = local.find(chunk.sha256);
    if (entry == local.end() || entry->second.size != chunk.size) return std::nullopt;
    // The installed file of the folder the job holds, not of whatever the
    // root's path leads to by now.
    auto folder = workspace.root_folder(root);
    if (!folder) return std::nullopt;
    auto fd = (*folder)->open_file(entry->second.path, O_RDONLY);
    if (!fd) return std::nullopt;
    ByteBuffer bytes = workspace.take();
    bytes.resize_for_overwrite(static_cast<std::size_t>(chunk.size));
    const auto filled = platform::read_up_to_at(fd->get(), entry->second.offset, std::span(bytes.data(), bytes.size()));
    if (!filled || *filled != bytes.size()) return std::nullopt;  // an error or a file that got shorter
    if (sha256_hex(bytes.view()) != chunk.sha256) {
        workspace.give(std::move(bytes));
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> reuse_installed_chunk(const std::filesystem::path& root, const Chunk& chunk,
                                                 const LocalChunkMap& local) {
    ChunkWorkspace workspace;
    auto bytes = reuse_installed_chunk(root, chunk, local, workspace);
    if (!bytes) return std::nullopt;
    return bytes->to_string();
}

Expected<std::optional<ByteBuffer>> reuse_staged_chunk(const std::filesystem::path& root, const Chunk& chunk,
                                                       ChunkWorkspace& workspace) {
    const auto path = chunk_store_path(root, chunk);
    VORLEN_TRY_ASSIGN(folder, workspace.root_folder(root));
    VORLEN_TRY_ASSIGN(file, open_if_present(*folder, path, O_RDONLY));
    if (!file) return std::optional<ByteBuffer>();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return Error::from_errno().with_context(path.string());
    if (static_cast<std::uint64_t>(info.st_size) == chunk.size) {
        ByteBuffer bytes = workspace.take();
        VORLEN_TRY(read_file_into(file.get(), chunk.size, bytes));
        if (bytes.size() == chunk.size && sha256_hex(bytes.view()) == chunk.sha256)
            return std::optional<ByteBuffer>(std::move(bytes));
        workspace.give(std::move(bytes));
    }
    VORLEN_TRY(remove_if_present(*folder, path));
    return std::optional<ByteBuffer>();
}

Expected<std::optional<std::string>> reuse_staged_chunk(const std::filesystem::path& root, const Chunk& chunk) {
    ChunkWorkspace workspace;
    VORLEN_TRY_ASSIGN(bytes, reuse_staged_chunk(root, chunk, workspace));
    if (!bytes) return std::optional<std::string>();
    return std::optional<std::string>(bytes->to_string());
}

namespace {

// The store file written from `bytes` through a new temporary file renamed
// into place.
Expected<void> write_store_file(const RootFolder& root, const Chunk& chunk, std::string_view bytes,
                                const std::filesystem::path& part) {
    const auto path = chunk_store_path(root.path(), chunk);
    VORLEN_TRY_ASSIGN(name, platform::random_file_name(kTemporaryFilePrefix));
    const auto temporary = path.parent_path() / name;
    VORLEN_TRY_ASSIGN(fd, root.create_file(temporary, O_WRONLY, 0644));
    auto written = platform::write_all(fd.get(), bytes);
    fd.reset();
    if (written) written = root.rename(temporary, path);
    if (!written) {
        (void)root.remove_file(temporary);
        return std::move(written).error();
    }
    (void)root.remove_file(part);  // only a leftover if this fails; the store file is what counts
    return success();
}

}  // namespace

Expected<void> store_chunk(const std::filesystem::path& root, const Chunk& chunk, std::string_view bytes,
                           const std::filesystem::path& part) {
    VORLEN_TRY_ASSIGN(folder, RootFolder::open(root));
    return write_store_file(folder, chunk, bytes, part);
}

namespace {

// Turns the complete part file into the store file: first renamed to a
// temporary name, so that a stop part-way never leaves a part file that
// looks resumable, then overwritten with the chunk and renamed into place.
// Costs no new file and no removal, which is what a filesystem charges most
// for. Nothing when the part file cannot be taken over (it is then left
// as it was, or, when it has another name, removed); an error when it was
// taken over and could not become the store file (the temporary file is
// then removed).
Expected<bool> reuse_part_file(const RootFolder& root, const std::filesystem::path& part,
                               const std::filesystem::path& path, std::string_view bytes) {
    VORLEN_TRY_ASSIGN(name, platform::random_file_name(kTemporaryFilePrefix));
    const auto temporary = path.parent_path() / name;
    if (!root.rename(part, temporary)) return false;
    bool shared = false;
    auto rewritten = [&]() -> Expected<void> {
        VORLEN_TRY_ASSIGN(fd, root.open_file(temporary, O_WRONLY));
        // Written in place only while it is this job's file alone.
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) return Error::from_errno().with_context(temporary.string());
        if (info.st_nlink != 1) {
            shared = true;
            return success();
        }
        VORLEN_TRY(platform::write_all(fd.get(), bytes));
        if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0)
            return Error::from_errno().with_context(temporary.string());
        return root.rename(temporary, path);
    }();
    if (!rewritten || shared) (void)root.remove_file(temporary);
    if (!rewritten) return std::move(rewritten).error();
    return !shared;
}

}  // namespace

Expected<void> store_downloaded_chunk(const std::filesystem::path& root, const Chunk& chunk, std::string_view bytes,
                                      const std::filesystem::path& part, ChunkWorkspace& workspace) {
    VORLEN_TRY_ASSIGN(folder, workspace.root_folder(root));
    const auto path = chunk_store_path(root, chunk);
    // The part file was read back and verified a moment ago; should it have
    // gone meanwhile, the bytes are written as for any chunk.
    if (chunk.encoding == ChunkEncoding::raw) {
        // A raw chunk's store bytes are its part file's bytes, unless the
        // part file has gained another name since.
        auto info = folder->entry_info(part);
        if (info && S_ISREG(info->st_mode) && info->st_nlink == 1 && folder->rename(part, path)) return success();
    } else {
        VORLEN_TRY_ASSIGN(reused, reuse_part_file(*folder, part, path, bytes));
        if (reused) return success();
    }
    return write_store_file(*folder, chunk, bytes, part);
}

}  // namespace vorlen
