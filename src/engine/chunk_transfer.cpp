#include "engine/chunk_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <cerrno>
#include <memory>

#include "engine/game_layout.h"
#include "net/http_client.h"
#include "engine/manifest_validation.h"
#include "engine/path_safety.h"
#include "engine/release_fetch.h"
#include "platform/regular_file.h"
#include "platform/secure_random.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

using platform::UniqueFd;

// Frames may not ask for a window above 2 MiB, the largest chunk.
constexpr int kMaxWindowLog = 21;

Expected<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    return platform::open_regular_file(path, flags, platform::LinkPolicy::refuse, mode);
}

Expected<std::string> read_whole_file(const std::filesystem::path& path) {
    VORLEN_TRY_ASSIGN(fd, open_file(path, O_RDONLY));
    std::string out;
    std::array<char, 65536> buffer;
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::from_errno();
        if (n == 0) return out;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

Expected<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::from_errno();
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return success();
}

Expected<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return Error::from_errno();
    return success();
}

struct DctxDeleter {
    void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};

Error zstd_error(ZSTD_ErrorCode code) {
    return Error(ZSTD_getErrorString(code)).with_context(std::string(kCompressedDataInvalid));
}

// Streams every frame of `data` into a buffer one byte larger than `size`
// (so an overlong output is seen), which, unlike one-shot decompression,
// makes the window limit hold.
Expected<std::string> decompress_chunk(std::string_view data, std::uint64_t size) {
    std::unique_ptr<ZSTD_DCtx, DctxDeleter> dctx(ZSTD_createDCtx());
    if (!dctx) return Error(ZSTD_getErrorString(ZSTD_error_memory_allocation));
    if (size_t r = ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kMaxWindowLog); ZSTD_isError(r))
        return Error(ZSTD_getErrorName(r));

    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    ZSTD_outBuffer sink{out.data(), out.size(), 0};
    for (;;) {
        const std::size_t in_before = in.pos;
        const std::size_t out_before = sink.pos;
        const std::size_t hint = ZSTD_decompressStream(dctx.get(), &sink, &in);
        if (ZSTD_isError(hint)) return zstd_error(ZSTD_getErrorCode(hint));
        if (sink.pos > size) return zstd_error(ZSTD_error_dstSize_tooSmall);
        if (in.pos == in.size && hint == 0) break;  // every frame complete
        if (in.pos == in_before && sink.pos == out_before) return zstd_error(ZSTD_error_srcSize_wrong);  // truncated
    }
    if (sink.pos != size) return Error(std::string(kDecompressedSizeInvalid));
    out.resize(sink.pos);
    return out;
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

Expected<std::string> verify_chunk_data(std::string_view data, const Chunk& chunk) {
    VORLEN_TRY(check_chunk_metadata(chunk));
    if (data.size() != chunk.download_size || sha256_hex(data) != chunk.download_sha256)
        return Error(std::string(kDownloadChecksumFailed));
    std::string result;
    if (chunk.encoding == ChunkEncoding::zstd) {
        VORLEN_TRY_ASSIGN(decoded, decompress_chunk(data, chunk.size));
        result = std::move(decoded);
    } else {
        result.assign(data);
    }
    if (sha256_hex(result) != chunk.sha256) return Error(std::string(kDecompressedChecksumFailed));
    return result;
}

Expected<std::string> download_chunk(const EngineContext& context, const Chunk& chunk,
                                     const std::filesystem::path& part, const std::atomic<bool>& stop,
                                     std::atomic<std::uint64_t>& downloaded) {
    VORLEN_TRY(check_path_safety(part));

    // Where to start: a part file shorter than the download resumes, a
    // complete one may already be the chunk, anything else starts over.
    std::uint64_t offset = 0;
    struct stat info {};
    if (::stat(part.c_str(), &info) == 0) {
        const auto length = static_cast<std::uint64_t>(info.st_size);
        if (length < chunk.download_size) {
            offset = length;
        } else if (length == chunk.download_size) {
            VORLEN_TRY_ASSIGN(existing, read_whole_file(part));
            auto verified = verify_chunk_data(existing, chunk);
            if (verified) return std::move(*verified);
            VORLEN_TRY(remove_file(part));
        } else {
            VORLEN_TRY(remove_file(part));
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
        const int mode = offset > 0 ? O_APPEND : O_TRUNC;
        VORLEN_TRY_ASSIGN(fd, open_file(part, O_WRONLY | O_CREAT | mode, 0644));
        out = std::move(fd);
        received = offset;
        return success();
    };
    auto on_body = [&](std::span<const char> piece) -> Expected<bool> {
        VORLEN_TRY(check_interrupted(context, stop));
        downloaded.fetch_add(piece.size());
        received += piece.size();
        if (received > chunk.download_size) return Error(std::string(kOversizedChunk));
        VORLEN_TRY(write_all(out.get(), std::string_view(piece.data(), piece.size())));
        return true;
    };
    auto head = context.client->stream(request, on_head, on_body);
    if (!head) return std::move(head).error();
    out.reset();
    if (received != chunk.download_size) return Error(std::string(kDownloadEndedEarly));

    VORLEN_TRY_ASSIGN(data, read_whole_file(part));
    auto verified = verify_chunk_data(data, chunk);
    if (!verified) {
        VORLEN_TRY(remove_file(part));
        return std::move(verified).error();
    }
    return std::move(*verified);
}

std::optional<std::string> reuse_installed_chunk(const Chunk& chunk, const LocalChunkMap& local) {
    auto entry = local.find(chunk.sha256);
    if (entry == local.end() || entry->second.size != chunk.size) return std::nullopt;
    if (!check_path_safety(entry->second.path)) return std::nullopt;
    auto fd = open_file(entry->second.path, O_RDONLY);
    if (!fd) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(chunk.size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::pread(fd->get(), bytes.data() + filled, bytes.size() - filled,
                            static_cast<off_t>(entry->second.offset + filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // an error or a file that got shorter
        filled += static_cast<std::size_t>(n);
    }
    if (sha256_hex(bytes) != chunk.sha256) return std::nullopt;
    return bytes;
}

Expected<std::optional<std::string>> reuse_staged_chunk(const std::filesystem::path& root, const Chunk& chunk) {
    const auto path = chunk_store_path(root, chunk);
    VORLEN_TRY(check_path_safety(path));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::optional<std::string>();
    if (::stat(path.c_str(), &info) != 0) return Error::from_errno();
    if (static_cast<std::uint64_t>(info.st_size) == chunk.size) {
        VORLEN_TRY_ASSIGN(bytes, read_whole_file(path));
        if (sha256_hex(bytes) == chunk.sha256) return std::optional<std::string>(std::move(bytes));
    }
    VORLEN_TRY(remove_file(path));
    return std::optional<std::string>();
}

Expected<void> store_chunk(const std::filesystem::path& root, const Chunk& chunk, std::string_view bytes,
                           const std::filesystem::path& part) {
    const auto path = chunk_store_path(root, chunk);
    VORLEN_TRY(check_path_safety(path));

    static constexpr std::string_view kNameChars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::filesystem::path temporary;
    UniqueFd fd;
    for (;;) {
        std::array<unsigned char, 6> random{};
        VORLEN_TRY(platform::fill_secure_random(random));
        std::string name(kTemporaryFilePrefix);
        for (unsigned char r : random) name += kNameChars[r % kNameChars.size()];
        temporary = path.parent_path() / name;
        auto created = open_file(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (created) {
            fd = std::move(*created);
            break;
        }
        if (created.error().os_code() != EEXIST) return std::move(created).error();
    }

    auto written = write_all(fd.get(), bytes);
    fd.reset();
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = Error::from_errno();
    if (!written) {
        ::unlink(temporary.c_str());
        return std::move(written).error();
    }
    ::unlink(part.c_str());  // only a leftover if this fails; the store file is what counts
    return success();
}

}  // namespace vorlen
