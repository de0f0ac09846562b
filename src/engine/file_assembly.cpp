#include "engine/file_assembly.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/chunk_transfer.h"
#include "engine/download_worker.h"
#include "engine/game_file_create.h"
#include "engine/install_progress.h"
#include "engine/installed_file_copier.h"
#include "engine/root_folder.h"
#include "engine/shared_file_check.h"
#include "net/sha256_stream.h"
#include "platform/file_flusher.h"
#include "platform/file_io.h"
#include "platform/file_sync.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace vorlen {
namespace {

using prefetch::ChunkResult;
using prefetch::ResultChannel;
using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr auto kWaitWindow = std::chrono::milliseconds(100);
// Enough flushing threads to keep a disk's queue busy with small files; the
// bound on waiting files bounds the open descriptors.
constexpr unsigned kFlushThreads = 8;
constexpr std::size_t kMaxFilesAwaitingFlush = 64;
// What one file's own flush costs, in bytes written: a synchronous metadata
// write and a disk cache flush. A release of mostly one-chunk files is made
// durable by one flush of the filesystem instead, which also writes the
// chunk store's copies of the other files' chunks; that wins while those
// bytes are fewer than the per-file flushes it saves.
constexpr std::uint64_t kFileFlushCostBytes = std::uint64_t{256} * 1024;

platform::FlushWay choose_flush_way(const Manifest& manifest) {
    std::uint64_t one_chunk_files = 0;
    std::uint64_t other_bytes = 0;
    for (const GameFile& file : manifest.files) {
        if (file.chunks.size() == 1)
            ++one_chunk_files;
        else
            other_bytes += file.size;
    }
    return one_chunk_files * kFileFlushCostBytes > other_bytes ? platform::FlushWay::whole_filesystem
                                                               : platform::FlushWay::each_file;
}

// Kernel copies are cheap; hashing each copy is what these threads spend.
constexpr unsigned kCopyThreads = 4;

// Which files are copied from installed files: those whose every chunk the
// installed versions hold (what reuse would read back chunk by chunk).
// Their chunks' first occurrences are not fetched by the workers.
struct CopyPlan {
    std::vector<bool> copied_files;                        // by file index
    std::vector<bool> deferred;                            // by pending index
    std::unordered_set<std::string_view> deferred_chunks;  // their sha256
};

CopyPlan plan_copies(const Manifest& manifest, const std::vector<const Chunk*>& pending, const LocalChunkMap& local) {
    CopyPlan plan;
    plan.copied_files.assign(manifest.files.size(), false);
    plan.deferred.assign(pending.size(), false);
    if (local.empty()) return plan;
    std::unordered_set<std::string_view> seen;
    std::size_t next = 0;
    for (std::size_t index = 0; index < manifest.files.size(); ++index) {
        const GameFile& file = manifest.files[index];
        auto installed = [&](const Chunk& c) {
            const auto entry = local.find(c.sha256);
            return entry != local.end() && entry->second.size == c.size;
        };
        const bool copied = !file.chunks.empty() && std::all_of(file.chunks.begin(), file.chunks.end(), installed);
        plan.copied_files[index] = copied;
        for (const Chunk& chunk : file.chunks) {
            if (!seen.insert(chunk.sha256).second) continue;
            // Only while the pending list is the one these files make.
            if (copied && next < pending.size() && pending[next]->sha256 == chunk.sha256) {
                plan.deferred[next] = true;
                plan.deferred_chunks.insert(chunk.sha256);
            }
            ++next;
        }
    }
    return plan;
}

Error paused_error() { return Error(std::string(kDownloadPaused)); }

// The workers and their channels. Ending the pool sets the stop flag, closes
// every receiving end (a worker blocked on sending then returns) and joins
// every thread; the destructor does it on any path that did not.
class WorkerPool {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool() { end(); }

    Expected<void> start(const EngineContext& context, const std::vector<const Chunk*>& pending,
                         const LocalChunkMap& local, std::atomic<std::uint64_t>& downloaded, const WorkerProbe& probe,
                         const std::vector<bool>& deferred) {
        const auto count = static_cast<unsigned>(std::min<std::size_t>(pending.size(), kMaxDownloadWorkers));
        inputs_.reserve(count);
        channels_.reserve(count);
        workspaces_.reserve(count);
        for (unsigned j = 0; j < count; ++j) {
            channels_.push_back(std::make_unique<ResultChannel<ChunkResult>>());
            workspaces_.push_back(std::make_unique<ChunkWorkspace>());
            inputs_.push_back({&context, &pending, &local, &downloaded, &stop_, channels_.back().get(), &probe,
                               workspaces_.back().get(), &deferred, j, count});
            try {
                threads_.emplace_back(prefetch::download_worker, std::cref(inputs_.back()));
            } catch (const std::system_error& e) {
                end();
                return Error::from_os(e.code().value()).with_context(std::string(kCannotStartWorker));
            }
        }
        return success();
    }

    [[nodiscard]] std::size_t size() const { return channels_.size(); }
    ResultChannel<ChunkResult>& channel(std::size_t j) { return *channels_[j]; }
    ChunkWorkspace& workspace(std::size_t j) { return *workspaces_[j]; }

    void end() {
        stop_.store(true);
        for (auto& channel : channels_) channel->close_receiver();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
        threads_.clear();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<ResultChannel<ChunkResult>>> channels_;
    std::vector<std::unique_ptr<ChunkWorkspace>> workspaces_;  // outlive the threads that use them
    std::vector<prefetch::WorkerInputs> inputs_;               // reserved up front: threads hold references
    std::vector<std::thread> threads_;
};

class Coordinator {
public:
    Coordinator(const EngineContext& context, const LocalChunkMap& local, const Manifest& manifest, EventSink& events,
                std::unordered_set<std::string>& seen, Clock::time_point& last_emission, AssemblyCounters& counters,
                WorkerPool& pool, std::size_t pending_count, const CopyPlan& plan,
                const std::filesystem::path& staging_game, const RootFolder& root)
        : context_(context),
          local_(local),
          manifest_(manifest),
          events_(events),
          seen_(seen),
          last_emission_(last_emission),
          counters_(counters),
          pool_(pool),
          pending_count_(pending_count),
          plan_(plan),
          staging_game_(staging_game),
          root_(root),
          flusher_(kFlushThreads, kMaxFilesAwaitingFlush, choose_flush_way(manifest), staging_game),
          copier_(kCopyThreads, kMaxFilesAwaitingFlush, flusher_, workspace_.checked_folders(), root_) {}

    // Every file written, checked and on disk, or the first failure.
    Expected<void> write_files() {
        for (std::size_t index = 0; index < manifest_.files.size(); ++index) {
            const GameFile& file = manifest_.files[index];
            if (paused()) return paused_error();
            current_path_ = &file.path;
            if (plan_.copied_files[index])
                VORLEN_TRY(hand_over_copy(staging_game_ / file.path, file, index));
            else
                VORLEN_TRY(write_file(staging_game_ / file.path, file, index));
        }
        VORLEN_TRY(finish_copies());
        VORLEN_TRY(flusher_.finish());
        return check_shared_files();
    }

private:
    [[nodiscard]] bool paused() const { return context_.paused->load(); }

    [[nodiscard]] bool emission_due(Clock::time_point now) const {
        // The clock is monotonic, so "earlier than the last emission" cannot
        // happen; a zero interval still counts as not yet due.
        return now - last_emission_ >= kProgressInterval;
    }

    void emit_progress() {
        InstallProgress progress;
        progress.phase = std::string(kPhaseInstalling);
        progress.completed = counters_.completed;
        progress.total = manifest_.total_bytes;
        progress.downloaded = counters_.downloaded.load();
        progress.reused = counters_.reused;
        progress.message = std::string(kPreparingPrefix) + *current_path_;
        (void)emit_install_progress(events_, std::move(progress));
        last_emission_ = Clock::now();
    }

    // The chunk's bytes, the workspace the buffer goes back to, and whether
    // the chunk store's file holds exactly these bytes.
    struct Received {
        ByteBuffer bytes;
        ChunkWorkspace* owner;
        bool in_store = false;
    };

    Expected<Received> next_pending_chunk(const Chunk& chunk) {
        if (next_ >= pending_count_) return Error(std::string(kNoPendingChunk));
        const std::size_t worker = next_ % pool_.size();
        auto& channel = pool_.channel(worker);
        std::optional<ChunkResult> message;
        for (;;) {
            if (paused()) return paused_error();
            const auto now = Clock::now();
            if (emission_due(now)) emit_progress();
            const auto received = channel.receive_until(Clock::now() + kWaitWindow, message);
            if (received == ResultChannel<ChunkResult>::Received::value) break;
            if (received == ResultChannel<ChunkResult>::Received::closed) return Error(std::string(kWorkerStopped));
        }
        ++next_;
        if (!message->outcome) return std::move(message->outcome).error();
        if (message->reused) counters_.reused += chunk.size;
        return Received{std::move(message->outcome).value(), &pool_.workspace(worker), message->in_store};
    }

    Expected<Received> repeated_chunk(const Chunk& chunk) {
        VORLEN_TRY_ASSIGN(bytes, local_chunk(chunk));
        counters_.reused += chunk.size;
        return bytes;
    }

    // A chunk from the installed files or the chunk store. A chunk whose
    // first occurrence was copied with its file was never fetched by a
    // worker, so when neither local source has it any more it is
    // downloaded here, as its worker would have done.
    // `may_download` lets any chunk be downloaded here (a file rebuilt after
    // its last check, when the workers have ended).
    Expected<Received> local_chunk(const Chunk& chunk, bool may_download = false) {
        if (auto bytes = reuse_installed_chunk(chunk, local_, workspace_))
            return Received{std::move(*bytes), &workspace_};
        VORLEN_TRY_ASSIGN(staged, reuse_staged_chunk(context_.root, chunk, workspace_));
        if (staged) return Received{std::move(*staged), &workspace_, true};
        if (!may_download && !plan_.deferred_chunks.contains(chunk.sha256))
            return Error(std::string(kReusedChunkChanged));
        const std::atomic<bool> no_stop{false};
        VORLEN_TRY_ASSIGN(downloaded,
                          prefetch::download_with_attempts(context_, chunk, no_stop, counters_.downloaded, workspace_));
        return Received{std::move(downloaded), &workspace_, true};
    }

    // A file that the plan copies from installed files: its chunks are
    // taken in order as for any file (the workers send a mere marker for
    // the first occurrences), counted, and the copy goes to the copier.
    Expected<void> hand_over_copy(const std::filesystem::path& path, const GameFile& file, std::size_t index) {
        VORLEN_TRY(make_parent(path));
        prefetch::CopyJob job{index, path, file.executable, file.size, {}, file.sha256};
        job.pieces.reserve(file.chunks.size());
        for (const Chunk& chunk : file.chunks) {
            if (paused()) return paused_error();
            if (seen_.insert(chunk.sha256).second) {
                VORLEN_TRY_ASSIGN(received, next_pending_chunk(chunk));
                if (received.bytes.capacity() != 0) received.owner->give(std::move(received.bytes));
            } else {
                counters_.reused += chunk.size;
            }
            job.pieces.push_back(local_.at(chunk.sha256));
            count_written(chunk);
        }
        copier_.submit(std::move(job));
        return success();
    }

    // Waits for the copies, testing the pause flag and reporting progress
    // as while waiting for a worker; files whose copy did not verify are
    // then assembled chunk by chunk, in manifest order.
    Expected<void> finish_copies() {
        for (;;) {
            if (paused()) return paused_error();
            if (emission_due(Clock::now())) emit_progress();
            if (copier_.wait_for(kWaitWindow)) break;
        }
        for (std::size_t index : copier_.failed_files()) {
            if (paused()) return paused_error();
            VORLEN_TRY_ASSIGN(fd, rebuild_file(index, false));
            VORLEN_TRY(flusher_.submit(std::move(fd)));
        }
        return success();
    }

    // Assembles the file chunk by chunk from local copies (or, with
    // `may_download`, from the server), as a new file: whatever the name
    // held goes first, and were it a second name of an installed or stored
    // file, that file keeps its bytes.
    Expected<platform::UniqueFd> rebuild_file(std::size_t index, bool may_download) {
        const GameFile& file = manifest_.files[index];
        current_path_ = &file.path;
        VORLEN_TRY_ASSIGN(fd, create_game_file(root_, staging_game_ / file.path, file.executable));
        Sha256Stream digest;
        for (const Chunk& chunk : file.chunks) {
            if (paused()) return paused_error();
            VORLEN_TRY_ASSIGN(received, local_chunk(chunk, may_download));
            VORLEN_TRY(platform::write_all(fd.get(), received.bytes.view()));
            digest.update(received.bytes.view());
            received.owner->give(std::move(received.bytes));
        }
        if (digest.finish_hex() != file.sha256) return Error(std::string(kFileVerificationFailed) + file.path);
        return fd;
    }

    // The files that are second names of the chunk store's or an installed
    // version's files are hashed now, once every file is written and on
    // disk: until then a write through the other name would change them
    // unseen. One that no longer matches is rebuilt and flushed.
    Expected<void> check_shared_files() {
        std::vector<std::size_t> shared = copier_.linked_files();
        shared.insert(shared.end(), store_linked_.begin(), store_linked_.end());
        std::sort(shared.begin(), shared.end());
        std::vector<FileToCheck> files;
        files.reserve(shared.size());
        for (std::size_t index : shared)
            files.push_back({staging_game_ / manifest_.files[index].path, manifest_.files[index].sha256});
        for (std::size_t k : mismatching_files(root_, files)) {
            if (paused()) return paused_error();
            VORLEN_TRY_ASSIGN(fd, rebuild_file(shared[k], true));
            VORLEN_TRY(platform::sync_file(fd.get()));
        }
        return success();
    }

    void count_written(const Chunk& chunk) {
        const std::uint64_t before = counters_.completed;
        counters_.completed += chunk.size;
        if (before == 0 || counters_.completed == manifest_.total_bytes || emission_due(Clock::now())) emit_progress();
    }

    // Makes the file's folder unless this call has made it already (the
    // caller made the manifest's folders; this covers the files' parents).
    Expected<void> make_parent(const std::filesystem::path& path) {
        auto parent = path.parent_path();
        if (made_folders_.contains(parent.native())) return success();
        VORLEN_TRY(root_.make_folders(parent));
        made_folders_.insert(std::move(parent).native());
        return success();
    }

    Expected<Received> take_chunk(const Chunk& chunk) {
        const bool first = seen_.insert(chunk.sha256).second;
        return first ? next_pending_chunk(chunk) : repeated_chunk(chunk);
    }

    // A file that is one whole chunk, which the chunk store holds, gets the
    // store's file as a second name instead of a copy: its bytes are then
    // written once, and emptying the store later frees nothing. False, with
    // nothing left behind, where that cannot be done (a filesystem without
    // links, say); the file is then written.
    platform::UniqueFd link_from_store(const std::filesystem::path& path, const GameFile& file,
                                       const Received& received) {
        const Chunk& chunk = file.chunks.front();
        if (file.chunks.size() != 1 || !received.in_store || file.sha256 != chunk.sha256) return {};
        // The store's file is opened first and the name given to that very
        // file: only a regular file of the chunk's length with no other name
        // is taken, and it is kept only as the store's one other name. Two
        // game files never share one file: the game may change one of them,
        // and their modes may differ.
        const auto stored = chunk_store_path(context_.root, chunk);
        auto fd = root_.open_file(stored, O_RDONLY);
        struct stat info {};
        if (!fd || ::fstat(fd->get(), &info) != 0 || info.st_nlink != 1 ||
            static_cast<std::uint64_t>(info.st_size) != chunk.size)
            return {};
        if (!root_.link(fd->get(), path)) return {};
        const bool kept = ::fstat(fd->get(), &info) == 0 && info.st_nlink == 2 &&
                          ::fchmod(fd->get(), game_file_mode(file.executable)) == 0;
        if (!kept) {
            (void)root_.remove_file(path);
            return {};
        }
        return std::move(*fd);
    }

    Expected<void> write_file(const std::filesystem::path& path, const GameFile& file, std::size_t index) {
        VORLEN_TRY(make_parent(path));
        std::optional<Received> first;
        if (file.chunks.size() == 1) {
            if (paused()) return paused_error();
            VORLEN_TRY_ASSIGN(received, take_chunk(file.chunks.front()));
            if (auto linked = link_from_store(path, file, received)) {
                store_linked_.push_back(index);
                received.owner->give(std::move(received.bytes));
                count_written(file.chunks.front());
                // The store's file was never flushed: the file is, as any other.
                return flusher_.submit(std::move(linked));
            }
            first.emplace(std::move(received));
        }
        VORLEN_TRY_ASSIGN(fd, create_game_file(root_, path, file.executable));
        Sha256Stream digest;
        for (const Chunk& chunk : file.chunks) {
            if (paused()) return paused_error();
            if (!first) {
                auto taken = take_chunk(chunk);
                if (!taken) return std::move(taken).error();
                first.emplace(std::move(taken).value());
            }
            Received received = std::move(*first);
            first.reset();
            VORLEN_TRY(platform::write_all(fd.get(), received.bytes.view()));
            digest.update(received.bytes.view());
            received.owner->give(std::move(received.bytes));
            count_written(chunk);
        }
        if (digest.finish_hex() != file.sha256) return Error(std::string(kFileVerificationFailed) + file.path);
        // Flushed in the background while the next files are written;
        // write_files waits for every flush before it reports success.
        return flusher_.submit(std::move(fd));
    }

    const EngineContext& context_;
    const LocalChunkMap& local_;
    const Manifest& manifest_;
    EventSink& events_;
    std::unordered_set<std::string>& seen_;
    Clock::time_point& last_emission_;
    AssemblyCounters& counters_;
    WorkerPool& pool_;
    std::size_t pending_count_;
    std::size_t next_ = 0;
    const std::string* current_path_ = nullptr;
    const CopyPlan& plan_;
    ChunkWorkspace workspace_;  // for repeated chunks, read on this thread
    std::unordered_set<std::string> made_folders_;
    std::vector<std::size_t> store_linked_;      // files that are second names of store files
    const std::filesystem::path& staging_game_;  // where the files go
    const RootFolder& root_;                     // through which they are made
    // Declared last: destroyed first, so no copy or flush outlives what it uses.
    platform::FileFlusher flusher_;
    prefetch::InstalledFileCopier copier_;
};

}  // namespace

std::vector<const Chunk*> unique_chunks(const std::vector<GameFile>& files) {
    std::vector<const Chunk*> pending;
    std::unordered_set<std::string_view> kept;
    for (const GameFile& file : files)
        for (const Chunk& chunk : file.chunks)
            if (kept.insert(chunk.sha256).second) pending.push_back(&chunk);
    return pending;
}

Expected<void> assemble_game_files(const EngineContext& context, const std::vector<const Chunk*>& pending,
                                   const LocalChunkMap& local, const Manifest& manifest,
                                   const std::filesystem::path& staging_game, EventSink& events,
                                   std::unordered_set<std::string>& seen, Clock::time_point& last_emission,
                                   AssemblyCounters& counters, const WorkerProbe& probe) {
    try {
        // The workers read the plan until they are joined: it is declared
        // before the pool so that it outlives the pool on every way out,
        // a throw from the coordinator or a start that failed part-way.
        const CopyPlan plan = plan_copies(manifest, pending, local);
        VORLEN_TRY_ASSIGN(root, RootFolder::open(context.root));
        WorkerPool pool;
        VORLEN_TRY(pool.start(context, pending, local, counters.downloaded, probe, plan.deferred));
        Coordinator coordinator(context, local, manifest, events, seen, last_emission, counters, pool, pending.size(),
                                plan, staging_game, root);
        auto written = coordinator.write_files();
        pool.end();
        return written;
    } catch (const std::bad_alloc&) {
        return Error::from_os(ENOMEM);
    } catch (const std::exception& e) {
        return Error(e.what());
    }
}

}  // namespace vorlen
