/*
 * Builds a signed release from an input folder. It scans the folder into entries sorted by path,
 * cuts each regular file into pieces of chunk_size bytes and hands each piece to an async task
 * that hashes it, keeps the smaller of its raw or zstd form and stores it under chunks/ named by
 * its download digest. Results are collected in submission order into a Manifest that also lists
 * folders and links. The manifest is validated, turned into JSON, signed into an Envelope and
 * written as latest.json under releases/CHANNEL/PLATFORM. All tasks share one ChunkContext, whose
 * mutex-guarded set makes a repeated piece be written once.
 */
#include "make-release/release_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_set>
#include <vector>

#include "common/base64.h"
#include "common/hex.h"
#include "common/strict_utf8.h"
#include "engine/manifest_validation.h"
#include "engine/release_path.h"
#include "net/sha256_hex.h"
#include "net/sha256_stream.h"
#include "platform/file_io.h"
#include "platform/file_sync.h"
#include "platform/secure_random.h"
#include "platform/unique_fd.h"

namespace vorlen::release_builder {
namespace {

namespace fs = std::filesystem;

// Writes `path` through a temporary file beside it, so readers (and a
// concurrent writer of the same chunk) never see a partial file.
Expected<void> write_file_atomically(const fs::path& path, std::string_view bytes) {
    platform::UniqueFd fd;
    fs::path temporary;
    // Retries with a fresh random name while O_EXCL finds one taken; any other open error ends the
    // write.
    while (!fd) {
        VORLEN_TRY_ASSIGN(name, platform::random_file_name(".tmp"));
        temporary = path.parent_path() / name;
        // The temporary lives in the target's own folder so the rename below stays within one file
        // system.
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd && errno != EEXIST)
            return Error::from_errno().with_context("Cannot create " + temporary.string() + ".");
    }
    auto written = platform::write_all(fd.get(), bytes);
    // Each step runs only if the previous one succeeded; the data is synced before the rename
    // makes it visible under the final name.
    if (written) written = platform::sync_file(fd.get());
    // release() hands the descriptor over so the UniqueFd does not close it again, and a close
    // error still fails the write.
    if (written && ::close(fd.release()) != 0) written = Error::from_errno();
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = Error::from_errno();
    if (!written) {
        ::unlink(temporary.c_str());
        return std::move(written).error().with_context("Cannot write " + path.string() + ".");
    }
    return success();
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    // A view over the vector's bytes, valid only while the vector lives and is not resized.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One entry of the input folder, its path relative to the folder with "/".
struct InputEntry {
    // Relative path in "/" form, the key the entries are sorted by.
    std::string path;
    fs::path source;
    // Only link entries fill link_target; executable is set only for files with any execute bit.
    enum class Kind { file, dir, link } kind;
    bool executable = false;
    std::string link_target;
};

Expected<std::vector<InputEntry>> scan_input(const fs::path& input) {
    std::vector<InputEntry> entries;
    std::error_code ec;
    // directory_options::none does not descend into linked folders; they are reported as links by
    // the lstat below.
    fs::recursive_directory_iterator it(input, fs::directory_options::none, ec);
    if (ec) return Error(ec.message()).with_context("Cannot read the input folder " + input.string() + ".");
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // An increment error stops the walk and is reported after the loop.
        if (ec) break;
        const fs::path& source = it->path();
        struct stat st {};
        // lstat, not stat, so a symbolic link is described itself rather than its target.
        if (::lstat(source.c_str(), &st) != 0)
            return Error::from_errno().with_context("Cannot read " + source.string() + ".");
        InputEntry entry{source.lexically_relative(input).generic_string(), source, InputEntry::Kind::file, false, {}};
        if (S_ISREG(st.st_mode)) {
            entry.executable = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
        } else if (S_ISDIR(st.st_mode)) {
            entry.kind = InputEntry::Kind::dir;
        } else if (S_ISLNK(st.st_mode)) {
            entry.kind = InputEntry::Kind::link;
            std::error_code link_ec;
            entry.link_target = fs::read_symlink(source, link_ec).string();
            if (link_ec) return Error(link_ec.message()).with_context("Cannot read the link " + source.string() + ".");
        } else {
            // Anything else, such as a socket, fifo or device, stops the scan.
            return Error("Only files, folders and symbolic links can be released: " + source.string());
        }
        entries.push_back(std::move(entry));
    }
    if (ec) return Error(ec.message()).with_context("Cannot read the input folder " + input.string() + ".");
    // Byte-wise order by relative path makes the manifest independent of listing order and puts
    // each folder before its contents, since "a" sorts before "a/b".
    std::sort(entries.begin(), entries.end(), [](const InputEntry& a, const InputEntry& b) { return a.path < b.path; });
    return entries;
}

struct ChunkContext {
    // chunk_dir and zstd_level are only read by the tasks; the fields below change under the
    // mutex.
    fs::path chunk_dir;
    int zstd_level;
    // Download digests stored by this build, and their bytes. A file left in
    // the folder by an earlier build is replaced, never trusted.
    std::mutex mutex;
    std::unordered_set<std::string> stored;
    std::uint64_t stored_bytes = 0;
};

// Hashes one piece, keeps the smaller of its raw and zstd forms and stores
// it under its download digest. Equal pieces produce equal files, so a piece
// met twice is stored once.
Expected<Chunk> store_chunk(ChunkContext& context, const std::vector<std::uint8_t>& piece) {
    Chunk chunk;
    // The content digest covers the raw bytes, whichever form is stored.
    chunk.sha256 = sha256_hex(as_text(piece));
    chunk.size = piece.size();

    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    if (!cctx) return Error("Cannot create a zstd compression context.");
    // The launcher decodes with a window of at most 2 MiB.
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, context.zstd_level);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, 21);
    // Records the piece size in the frame header.
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1);
    // A buffer of compressBound bytes lets the single compress call fit even incompressible input.
    std::vector<std::uint8_t> packed(ZSTD_compressBound(piece.size()));
    const std::size_t packed_size =
        ZSTD_compress2(cctx.get(), packed.data(), packed.size(), piece.data(), piece.size());
    if (ZSTD_isError(packed_size))
        return Error(ZSTD_getErrorName(packed_size)).with_context("Cannot compress a chunk.");

    // zstd is kept only if strictly smaller: a 1000-byte piece that packs to 1000 bytes is stored
    // raw.
    const bool compress = packed_size < piece.size();
    const std::uint8_t* stored = compress ? packed.data() : piece.data();
    const std::size_t stored_size = compress ? packed_size : piece.size();
    chunk.encoding = compress ? ChunkEncoding::zstd : ChunkEncoding::raw;
    const std::string_view stored_text(reinterpret_cast<const char*>(stored), stored_size);
    // For a raw piece the download digest is the content digest, since the stored bytes are the
    // same.
    chunk.download_sha256 = compress ? sha256_hex(stored_text) : chunk.sha256;
    chunk.download_size = stored_size;

    {
        const std::lock_guard lock(context.mutex);
        // Only the task that first inserts a digest counts its bytes and writes the file; later
        // ones return the same Chunk without touching disk.
        if (!context.stored.insert(chunk.download_sha256).second) return chunk;
        context.stored_bytes += stored_size;
    }
    // The write runs outside the lock so distinct chunks are stored in parallel.
    VORLEN_TRY(write_file_atomically(context.chunk_dir / chunk.download_sha256, stored_text));
    return chunk;
}

// Folder names taken from the command line become paths under --out; they
// must be single safe components.
Expected<void> check_folder_name(std::string_view what, const std::string& name) {
    // A "/" would add levels under releases/; the rest is left to validate_release_path.
    if (name.find('/') != std::string::npos || !validate_release_path(name))
        return Error("The " + std::string(what) + " \"" + name + "\" cannot be used as a folder name.");
    return success();
}

}  // namespace

std::string manifest_to_json(const Manifest& m) {
    using nlohmann::ordered_json;
    ordered_json files = ordered_json::array();
    for (const auto& file : m.files) {
        ordered_json chunks = ordered_json::array();
        for (const auto& c : file.chunks) {
            chunks.push_back(ordered_json{{"sha256", c.sha256},
                                          {"size", c.size},
                                          {"encoding", chunk_encoding_name(c.encoding)},
                                          {"downloadSha256", c.download_sha256},
                                          {"downloadSize", c.download_size}});
        }
        files.push_back(ordered_json{{"path", file.path},
                                     {"size", file.size},
                                     {"sha256", file.sha256},
                                     {"executable", file.executable},
                                     {"chunks", std::move(chunks)}});
    }
    ordered_json links = ordered_json::array();
    for (const auto& link : m.links) links.push_back(ordered_json{{"path", link.path}, {"target", link.target}});
    // ordered_json keeps insertion order, so keys appear in exactly this order and equal manifests
    // give identical text.
    const ordered_json doc{{"schema", m.schema},        {"gameId", m.game_id},
                           {"platform", m.platform},    {"channel", m.channel},
                           {"version", m.version},      {"sequence", m.sequence},
                           {"notes", m.notes},          {"totalBytes", m.total_bytes},
                           {"files", std::move(files)}, {"directories", m.directories},
                           {"links", std::move(links)}};
    // Texts that are not UTF-8 are written with U+FFFD rather than refused,
    // so fixtures can still carry them; real builds check names first.
    return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

Envelope seal_manifest(std::string_view manifest_text, const SigningKey& key, const SealOptions& options) {
    Envelope envelope;
    envelope.payload = encode_base64(manifest_text);
    // The signature covers either the manifest bytes themselves or the base64 payload text, chosen
    // by signed_bytes.
    const std::string_view signed_text =
        options.signed_bytes == SignedBytes::payload ? manifest_text : std::string_view(envelope.payload);
    // The raw signature is carried as hex text.
    envelope.signature =
        encode_hex(key.sign({reinterpret_cast<const std::uint8_t*>(signed_text.data()), signed_text.size()}));
    if (options.upper_case_signature) {
        for (char& c : envelope.signature) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // after_signing sees the finished envelope and may change any part of it.
    if (options.after_signing) options.after_signing(envelope);
    return envelope;
}

Expected<BuiltRelease> build_release(const BuildOptions& options, const SigningKey& key) {
    try {
        // A zero size would make empty pieces and a modulo by zero in the read loop.
        if (options.chunk_size == 0 || options.chunk_size > kDefaultChunkSize)
            return Error("The chunk size must be 1 to 2097152 bytes.");
        if (options.zstd_level < ZSTD_minCLevel() || options.zstd_level > ZSTD_maxCLevel())
            return Error("The zstd level must be " + std::to_string(ZSTD_minCLevel()) + " to " +
                         std::to_string(ZSTD_maxCLevel()) + ".");
        // Both names become folders under --out, so they are checked before any path is built.
        VORLEN_TRY(check_folder_name("channel", options.identity.channel));
        VORLEN_TRY(check_folder_name("platform", options.identity.platform));
        VORLEN_TRY_ASSIGN(entries, scan_input(options.input));
        for (const auto& entry : entries) {
            // Each relative path must be valid UTF-8 before it enters the manifest.
            if (!check_utf8(entry.path).ok()) return Error("Release paths must be UTF-8: " + entry.source.string());
        }

        const fs::path chunk_dir = options.out / "chunks";
        const fs::path release_dir = options.out / "releases" / options.identity.channel / options.identity.platform;
        std::error_code ec;
        fs::create_directories(chunk_dir, ec);
        // The release folder is attempted only if the chunk folder succeeded, so ec holds the
        // first error.
        if (!ec) fs::create_directories(release_dir, ec);
        if (ec)
            return Error(ec.message())
                .with_context("Cannot create the output folders in " + options.out.string() + ".");

        BuiltRelease built;
        Manifest& m = built.manifest;
        m.schema = 2;
        m.game_id = options.identity.game_id;
        m.platform = options.identity.platform;
        m.channel = options.identity.channel;
        m.version = options.identity.version;
        m.sequence = options.identity.sequence;
        m.notes = options.identity.notes;

        ChunkContext context{chunk_dir, options.zstd_level, {}, {}, 0};
        const unsigned threads =
            options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
        // Chunks in flight, oldest first; results are taken in order, so each
        // file's chunk list keeps the order of its bytes.
        std::deque<std::pair<std::size_t, std::future<Expected<Chunk>>>> pending;
        // Waits on the oldest task and appends its chunk by file index, not by reference, because
        // m.files may reallocate as files are added.
        auto collect_one = [&]() -> Expected<void> {
            auto [file_index, future] = std::move(pending.front());
            pending.pop_front();
            VORLEN_TRY_ASSIGN(chunk, future.get());
            m.files[file_index].chunks.push_back(std::move(chunk));
            return success();
        };
        // Waits on every pending task even after a failure, since each holds a reference to
        // context on this stack frame, and returns the first error.
        auto drain = [&]() -> Expected<void> {
            Expected<void> first = success();
            while (!pending.empty()) {
                auto collected = collect_one();
                if (first && !collected) first = std::move(collected);
            }
            return first;
        };

        for (const auto& entry : entries) {
            if (entry.kind == InputEntry::Kind::dir) {
                m.directories.push_back(entry.path);
                continue;
            }
            if (entry.kind == InputEntry::Kind::link) {
                m.links.push_back(Link{entry.path, entry.link_target});
                continue;
            }
            // O_NOFOLLOW makes the open fail if the path became a link after the scan.
            platform::UniqueFd fd(::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (!fd) {
                (void)drain();
                return Error::from_errno().with_context("Cannot open " + entry.source.string() + ".");
            }
            // Size, digest and chunks start empty and are filled as pieces are read.
            m.files.push_back(GameFile{entry.path, 0, {}, entry.executable, {}});
            const std::size_t file_index = m.files.size() - 1;
            Sha256Stream file_sha;
            while (true) {
                // A fresh buffer each round, since the previous one was moved into its task.
                std::vector<std::uint8_t> piece(options.chunk_size);
                auto got =
                    platform::read_up_to(fd.get(), std::span(reinterpret_cast<char*>(piece.data()), piece.size()));
                if (!got) {
                    (void)drain();
                    return std::move(got).error().with_context("Cannot read " + entry.source.string() + ".");
                }
                // Zero bytes means end of file; an empty file ends here with no chunks.
                if (*got == 0) break;
                piece.resize(*got);
                file_sha.update(as_text(piece));
                m.files[file_index].size += piece.size();
                // Back-pressure: with 8 threads at most 16 pieces wait at once, so the oldest is
                // collected before another is queued.
                while (pending.size() >= std::size_t{threads} * 2) {
                    if (auto collected = collect_one(); !collected) {
                        (void)drain();
                        return std::move(collected).error();
                    }
                }
                pending.emplace_back(
                    file_index,
                    std::async(std::launch::async, [&context, piece = std::move(piece)]() -> Expected<Chunk> {
                        // Exceptions become an Expected so drain can keep collecting the other
                        // tasks.
                        try {
                            return store_chunk(context, piece);
                        } catch (const std::exception& e) {
                            return Error(e.what()).with_context("Cannot store a chunk.");
                        }
                    }));
                // A short read is taken as the end: with 1 MiB chunks a 2.5 MiB file reads 1, 1
                // and 0.5 MiB and stops on the remainder, while a 2 MiB file needs one more read
                // that returns 0.
                if (m.files[file_index].size % options.chunk_size != 0) break;
            }
            // The file digest covers all of its raw bytes in read order.
            m.files[file_index].sha256 = file_sha.finish_hex();
            // total_bytes sums raw file sizes, not stored sizes.
            m.total_bytes += m.files[file_index].size;
        }
        // Every chunk is collected before the manifest is checked.
        VORLEN_TRY(drain());
        // Counts only bytes this build stored, each distinct download digest once.
        built.stored_bytes = context.stored_bytes;
        // A release the launcher would refuse is never signed. The edits
        // below are how tests make such releases on purpose.
        VORLEN_TRY(validate_release_content(m));
        VORLEN_TRY(check_installable(m, m.platform));

        // The hooks run after validation, so an edited manifest is signed as is.
        if (options.edit_manifest) options.edit_manifest(m);
        built.manifest_text = manifest_to_json(m);
        if (options.edit_manifest_text) options.edit_manifest_text(built.manifest_text);
        built.envelope = seal_manifest(built.manifest_text, key, options.seal);
        // An empty signature is a failure unless an after_signing hook, which may have changed it,
        // is set.
        if (built.envelope.signature.empty() && !options.seal.after_signing) return Error("Cannot sign the release.");

        built.latest = release_dir / "latest.json";
        const std::string latest = serialize_envelope(built.envelope);
        // Written last and atomically, so a reader of latest.json finds every chunk it names
        // already stored.
        VORLEN_TRY(write_file_atomically(built.latest, latest));
        return built;
    } catch (const std::exception& e) {
        // Exceptions such as allocation or filesystem failures become an Error with context.
        return Error(e.what()).with_context("Cannot build the release.");
    }
}

}  // namespace vorlen::release_builder
