#include "engine/file_assembly.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/chunk_transfer.h"
#include "engine/download_worker.h"
#include "engine/fetch_progress.h"
#include "engine/game_file_create.h"
#include "engine/game_layout.h"
#include "engine/install_ledger.h"
#include "engine/install_progress.h"
#include "engine/installed_file_copier.h"
#include "engine/job_interruption.h"
#include "engine/kept_chunks.h"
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

// Names the job for the memory of its final check: the root, the release
// and, for every file copied or linked from an installed file, where its
// bytes come from. A newer release, another root or a newly installed
// version makes another job.
std::string job_name(const RootFolder& root, const Manifest& manifest, const CopyPlan& plan,
                     const LocalChunkMap& local) {
    Sha256Stream name;
    auto add = [&](std::string_view text) {
        name.update(text);
        name.update(std::string_view("\0", 1));
    };
    add(root.path().native());
    add(manifest.version);
    add(std::to_string(manifest.sequence));
    for (std::size_t index = 0; index < manifest.files.size(); ++index) {
        if (!plan.copied_files[index]) continue;
        const GameFile& file = manifest.files[index];
        add(file.path);
        add(file.sha256);
        add(local.at(file.chunks.front().sha256).path.native());
    }
    return name.finish_hex();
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

    Expected<void> start(const EngineContext& context, const RootFolder& root, const std::vector<const Chunk*>& pending,
                         const LocalChunkMap& local, const WorkerProbe& probe, const std::vector<bool>& deferred,
                         const KeptChunks& kept) {
        const auto count = static_cast<unsigned>(std::min<std::size_t>(pending.size(), kMaxDownloadWorkers));
        inputs_.reserve(count);
        channels_.reserve(count);
        workspaces_.reserve(count);
        progress_.reserve(count);
        for (unsigned j = 0; j < count; ++j) {
            channels_.push_back(std::make_unique<ResultChannel<ChunkResult>>());
            workspaces_.push_back(std::make_unique<ChunkWorkspace>());
            workspaces_.back()->use_root(root);
            progress_.push_back(std::make_unique<FetchProgress>(&kept));
            inputs_.push_back({&context, &pending, &local, progress_.back().get(), &stop_, channels_.back().get(),
                               &probe, workspaces_.back().get(), &deferred, j, count});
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
    [[nodiscard]] const FetchProgress& progress(std::size_t j) const { return *progress_[j]; }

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
    std::vector<std::unique_ptr<FetchProgress>> progress_;     // the same
    std::vector<prefetch::WorkerInputs> inputs_;               // reserved up front: threads hold references
    std::vector<std::thread> threads_;
};

class Coordinator {
public:
    Coordinator(const EngineContext& context, const LocalChunkMap& local, const Manifest& manifest, EventSink& events,
                std::unordered_set<std::string>& seen, Clock::time_point& last_emission, AssemblyCounters& counters,
                WorkerPool& pool, std::size_t pending_count, const CopyPlan& plan, const KeptChunks& kept,
                const std::filesystem::path& staging_game, const RootFolder& root, const CheckProbe& check_probe,
                std::string job)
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
          own_fetches_(&kept),
          job_(std::move(job)),
          ledger_({manifest.total_bytes, kept.bytes,
                   context.final_check ? context.final_check->recall(job_) : std::uint64_t{0}}),
          submitted_copies_(manifest.files.size(), false),
          staging_game_(staging_game),
          root_(root),
          check_probe_(check_probe),
          flusher_(kFlushThreads, kMaxFilesAwaitingFlush, choose_flush_way(manifest), root.open_folder(staging_game)),
          copier_(kCopyThreads, kMaxFilesAwaitingFlush, flusher_, root_) {
        workspace_.use_root(root_);
    }

    // Every file written, checked and on disk, or the first failure.
    Expected<void> write_files() {
        for (std::size_t index = 0; index < manifest_.files.size(); ++index) {
            const GameFile& file = manifest_.files[index];
            if (paused()) return paused_error();
            submit_copies_ahead();
            current_path_ = &file.path;
            if (plan_.copied_files[index])
                VORLEN_TRY(hand_over_copy(staging_game_ / file.path, file, index));
            else
                VORLEN_TRY(write_file(staging_game_ / file.path, file, index));
        }
        VORLEN_TRY(finish_copies());
        VORLEN_TRY(flusher_.finish());
        VORLEN_TRY(check_shared_files());
        ledger_.all_in_place();
        // The last copies may have landed between two reports: the bar is
        // shown full once every file is in place and checked.
        if (ledger_.last_figure() != manifest_.total_bytes) emit_progress();
        return success();
    }

    // The counters' final values, once every worker has ended.
    void settle() {
        absorb_copies();
        counters_.completed = ledger_.completed();
        counters_.reused = ledger_.reused_bytes();
        counters_.downloaded.store(fetched_so_far().downloaded);
    }

private:
    [[nodiscard]] bool paused() const { return job_interruption(context_).has_value(); }

    [[nodiscard]] bool emission_due(Clock::time_point now) const {
        // The clock is monotonic, so "earlier than the last emission" cannot
        // happen; a zero interval still counts as not yet due.
        return now - last_emission_ >= kProgressInterval;
    }

    void emit_progress() {
        absorb_copies();
        const FetchProgress::Snapshot fetched = fetched_so_far();
        counters_.downloaded.store(fetched.downloaded);
        InstallProgress progress;
        progress.phase = std::string(kPhaseInstalling);
        progress.completed = ledger_.completed_figure(fetched.obtained);
        progress.total = manifest_.total_bytes;
        progress.downloaded = fetched.downloaded;
        progress.reused = ledger_.reused_bytes();
        progress.message = std::string(kPreparingPrefix) + *current_path_;
        (void)emit_install_progress(events_, std::move(progress));
        last_emission_ = Clock::now();
    }

    // What every fetcher has received and obtained so far.
    [[nodiscard]] FetchProgress::Snapshot fetched_so_far() const {
        FetchProgress::Snapshot sum = own_fetches_.snapshot();
        for (std::size_t j = 0; j < pool_.size(); ++j) {
            const auto worker = pool_.progress(j).snapshot();
            sum.downloaded += worker.downloaded;
            sum.obtained += worker.obtained;
        }
        return sum;
    }

    // Files the copier has copied and verified, and those it has linked.
    void absorb_copies() { ledger_.copies(copier_.copied_bytes(), copier_.linked_bytes()); }

    // The chunk's bytes, the workspace the buffer goes back to, and whether
    // the chunk store's file holds exactly these bytes.
    struct Received {
        ByteBuffer bytes;
        ChunkWorkspace* owner;
        bool in_store = false;
        bool fetched = false;  // downloaded just now by this thread
    };

    Expected<Received> next_pending_chunk(const Chunk& chunk) {
        if (next_ >= pending_count_) return Error(std::string(kNoPendingChunk));
        const std::size_t worker = next_ % pool_.size();
        auto& channel = pool_.channel(worker);
        std::optional<ChunkResult> message;
        for (;;) {
            if (paused()) return paused_error();
            submit_copies_ahead();
            const auto now = Clock::now();
            if (emission_due(now)) emit_progress();
            const auto received = channel.receive_until(Clock::now() + kWaitWindow, message);
            if (received == ResultChannel<ChunkResult>::Received::value) break;
            if (received == ResultChannel<ChunkResult>::Received::closed) return Error(std::string(kWorkerStopped));
        }
        const bool copied_with_file = plan_.deferred[next_];
        ++next_;
        if (!message->outcome) return std::move(message->outcome).error();
        // A chunk copied with its file counts when the copy lands.
        if (!copied_with_file) {
            ledger_.taken(chunk.size);
            if (message->reused) ledger_.reused(chunk.size);
        }
        return Received{std::move(message->outcome).value(), &pool_.workspace(worker), message->in_store};
    }

    Expected<Received> repeated_chunk(const Chunk& chunk) {
        VORLEN_TRY_ASSIGN(bytes, local_chunk(chunk));
        count_source(chunk, bytes);
        return bytes;
    }

    // A chunk downloaded here has counted as it arrived and is now handed
    // over; one read from a local copy is reused.
    void count_source(const Chunk& chunk, const Received& received) {
        if (received.fetched)
            ledger_.taken(chunk.size);
        else
            ledger_.reused(chunk.size);
    }

    // A chunk from the installed files or the chunk store. A chunk whose
    // first occurrence was copied with its file was never fetched by a
    // worker, so when neither local source has it any more it is
    // downloaded here, as its worker would have done.
    // `may_download` lets any chunk be downloaded here (a file rebuilt after
    // its last check, when the workers have ended).
    Expected<Received> local_chunk(const Chunk& chunk, bool may_download = false) {
        if (auto bytes = reuse_installed_chunk(context_.root, chunk, local_, workspace_))
            return Received{std::move(*bytes), &workspace_};
        VORLEN_TRY_ASSIGN(staged, reuse_staged_chunk(context_.root, chunk, workspace_));
        if (staged) return Received{std::move(*staged), &workspace_, true};
        if (!may_download && !plan_.deferred_chunks.contains(chunk.sha256))
            return Error(std::string(kReusedChunkChanged));
        VORLEN_TRY_ASSIGN(downloaded, download_here(chunk));
        return Received{std::move(downloaded), &workspace_, true, true};
    }

    // The download runs beside this thread, which reports progress while it
    // waits, as it does while waiting for a worker.
    Expected<ByteBuffer> download_here(const Chunk& chunk) {
        const std::atomic<bool> no_stop{false};
        auto download = [&] {
            return prefetch::download_with_attempts(context_, chunk, no_stop, own_fetches_.downloaded(), workspace_);
        };
        own_fetches_.begin_download(chunk);
        auto bytes = while_reporting(download);
        if (bytes) own_fetches_.obtained(chunk);
        return bytes;
    }

    // A file that the plan copies from installed files: its chunks are
    // taken in order as for any file (the workers send a mere marker for
    // the first occurrences), counted, and the copy goes to the copier.
    Expected<void> hand_over_copy(const std::filesystem::path& path, const GameFile& file, std::size_t index) {
        for (const Chunk& chunk : file.chunks) {
            if (paused()) return paused_error();
            if (seen_.insert(chunk.sha256).second) {
                VORLEN_TRY_ASSIGN(received, next_pending_chunk(chunk));
                if (received.bytes.capacity() != 0) received.owner->give(std::move(received.bytes));
            }
        }
        if (submitted_copies_[index]) return success();
        VORLEN_TRY(make_parent(path));
        copier_.submit(copy_job(path, file, index));
        submitted_copies_[index] = true;
        return success();
    }

    [[nodiscard]] prefetch::CopyJob copy_job(const std::filesystem::path& path, const GameFile& file,
                                             std::size_t index) const {
        prefetch::CopyJob job{index, path, file.executable, file.size, {}, file.sha256};
        job.pieces.reserve(file.chunks.size());
        for (const Chunk& chunk : file.chunks) job.pieces.push_back(local_.at(chunk.sha256));
        return job;
    }

    // A copy waits for no file before it: each goes to the copier as soon
    // as the copier has room, so the files kept from an installed version
    // land (and count) while the downloads run rather than after them.
    void submit_copies_ahead() {
        for (; next_copy_ < manifest_.files.size(); ++next_copy_) {
            if (!plan_.copied_files[next_copy_] || submitted_copies_[next_copy_]) continue;
            const GameFile& file = manifest_.files[next_copy_];
            const auto path = staging_game_ / file.path;
            // A folder that cannot be made is reported in the file's turn.
            if (!make_parent(path)) return;
            auto job = copy_job(path, file, next_copy_);
            if (!copier_.try_submit(job)) return;
            submitted_copies_[next_copy_] = true;
        }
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
            VORLEN_TRY_ASSIGN(fd, rebuild_file(index, Rebuild::failed_copy));
            VORLEN_TRY(flusher_.submit(std::move(fd)));
        }
        return success();
    }

    // Why a file is assembled chunk by chunk after all: its copy from the
    // installed files failed, or it was a second name whose bytes changed
    // after it was linked (then any chunk may have to be downloaded, as the
    // workers have ended). Only a second name of the chunk store's file
    // counted as written when it was linked; the others count their chunks
    // as they are written now.
    enum class Rebuild { failed_copy, changed_installed_link, changed_store_link };

    // Assembles the file chunk by chunk from local copies (or, after a
    // change, from the server), as a new file: whatever the name held goes
    // first, and were it a second name of an installed or stored file, that
    // file keeps its bytes.
    Expected<platform::UniqueFd> rebuild_file(std::size_t index, Rebuild why) {
        const bool counted = why == Rebuild::changed_store_link;
        const bool may_download = why != Rebuild::failed_copy;
        const GameFile& file = manifest_.files[index];
        current_path_ = &file.path;
        VORLEN_TRY_ASSIGN(fd, create_game_file(root_, staging_game_ / file.path, file.executable));
        Sha256Stream digest;
        for (const Chunk& chunk : file.chunks) {
            if (paused()) return paused_error();
            VORLEN_TRY_ASSIGN(received, local_chunk(chunk, may_download));
            count_source(chunk, received);
            VORLEN_TRY(platform::write_all(fd.get(), received.bytes.view()));
            digest.update(received.bytes.view());
            received.owner->give(std::move(received.bytes));
            if (!counted) count_written(chunk);
        }
        if (digest.finish_hex() != file.sha256) return Error(std::string(kFileVerificationFailed) + file.path);
        return fd;
    }

    // The files that are second names of the chunk store's or an installed
    // version's files are hashed now, once every file is written and on
    // disk: until then a write through the other name would change them
    // unseen. One that no longer matches is rebuilt and flushed. The check
    // reads most of the game on an update, so it runs beside this thread,
    // which reports its progress meanwhile; it ends at a pause or a close.
    Expected<void> check_shared_files() {
        absorb_copies();  // every linked file counted as reused before any is taken back
        const std::vector<std::size_t> from_installed = copier_.linked_files();
        std::vector<std::size_t> shared = from_installed;
        shared.insert(shared.end(), store_linked_.begin(), store_linked_.end());
        std::sort(shared.begin(), shared.end());
        // By file index: an update links most of the game's files.
        std::vector<bool> from_installed_at(manifest_.files.size(), false);
        for (std::size_t index : from_installed) from_installed_at[index] = true;
        auto linked_from_installed = [&](std::size_t index) { return from_installed_at[index]; };
        std::vector<FileToCheck> files;
        files.reserve(shared.size());
        for (std::size_t index : shared) {
            const GameFile& file = manifest_.files[index];
            // A file linked from the chunk store counted when it was linked.
            files.push_back({staging_game_ / file.path, file.sha256, linked_from_installed(index) ? file.size : 0});
        }
        auto checked = check_reporting(files);
        remember_check(checked.ok());
        if (!checked) return std::move(checked).error();
        const std::vector<std::size_t>& mismatching = *checked;
        for (std::size_t k : mismatching) {
            if (paused()) return paused_error();
            const std::size_t index = shared[k];
            Rebuild why = Rebuild::changed_store_link;
            if (linked_from_installed(index)) {
                // It counted as reused when it was linked; rebuilt, it
                // counts its chunks as they come instead.
                ledger_.reuse_withdrawn(manifest_.files[index].size);
                why = Rebuild::changed_installed_link;
            }
            VORLEN_TRY_ASSIGN(fd, rebuild_file(index, why));
            VORLEN_TRY(platform::sync_file(fd.get()));
        }
        return success();
    }

    Expected<std::vector<std::size_t>> check_reporting(const std::vector<FileToCheck>& files) {
        CheckControls controls;
        controls.interrupted = [this] { return job_interruption(context_); };
        controls.counted = &ledger_.found_intact();
        controls.probe = check_probe_;
        return while_reporting([&] { return mismatching_files(root_, files, controls); });
    }

    // Runs `work` on a thread of its own while this one keeps the progress
    // coming; with no thread to spare, runs it here, unreported.
    template <typename Work>
    auto while_reporting(Work work) -> decltype(work()) {
        std::future<decltype(work())> running;
        try {
            running = std::async(std::launch::async, work);
        } catch (const std::system_error&) {
            running = std::async(std::launch::deferred, work);
        }
        while (running.wait_for(kWaitWindow) == std::future_status::timeout)
            if (emission_due(Clock::now())) emit_progress();
        return running.get();
    }

    // What the check found stays for the next run of this job, should this
    // one end before its switch: a finished check's findings as they are, an
    // interrupted one's with what an earlier run had found beyond them.
    void remember_check(bool finished) {
        if (!context_.final_check) return;
        context_.final_check->keep(job_, finished ? ledger_.found_by_this_check() : ledger_.found_by_any_check());
    }

    void count_written(const Chunk& chunk) {
        absorb_copies();
        const bool first = ledger_.completed() == 0;
        ledger_.written(chunk.size);
        // The full figure is reported once the files shared with other names
        // are checked, at the end of write_files.
        if (first || emission_due(Clock::now())) emit_progress();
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
        if (!root_.link(fd->get(), stored, path)) return {};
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
    ChunkWorkspace workspace_;   // for repeated chunks, read on this thread
    FetchProgress own_fetches_;  // chunks this thread downloads itself
    const std::string job_;      // this job's name for the memory of its final check
    InstallLedger ledger_;
    std::size_t next_copy_ = 0;           // the next file submit_copies_ahead looks at
    std::vector<bool> submitted_copies_;  // by file index
    std::unordered_set<std::string> made_folders_;
    std::vector<std::size_t> store_linked_;      // files that are second names of store files
    const std::filesystem::path& staging_game_;  // where the files go
    const RootFolder& root_;                     // through which they are made
    const CheckProbe& check_probe_;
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

Expected<void> assemble_game_files(const EngineContext& context, const RootFolder& root,
                                   const std::vector<const Chunk*>& pending, const LocalChunkMap& local,
                                   const Manifest& manifest, const std::filesystem::path& staging_game,
                                   EventSink& events, std::unordered_set<std::string>& seen,
                                   Clock::time_point& last_emission, AssemblyCounters& counters,
                                   const WorkerProbe& probe, const CheckProbe& check_probe) {
    try {
        // The workers read the plan until they are joined: it is declared
        // before the pool so that it outlives the pool on every way out,
        // a throw from the coordinator or a start that failed part-way.
        const CopyPlan plan = plan_copies(manifest, pending, local);
        // Read by the fetchers too: declared before the pool, like the plan.
        const KeptChunks kept = find_kept_chunks(root, pending, plan.deferred);
        WorkerPool pool;
        VORLEN_TRY(pool.start(context, root, pending, local, probe, plan.deferred, kept));
        Coordinator coordinator(context, local, manifest, events, seen, last_emission, counters, pool, pending.size(),
                                plan, kept, staging_game, root, check_probe, job_name(root, manifest, plan, local));
        auto written = coordinator.write_files();
        pool.end();
        coordinator.settle();
        return written;
    } catch (const std::bad_alloc&) {
        return Error::from_os(ENOMEM);
    } catch (const std::exception& e) {
        return Error(e.what());
    }
}

}  // namespace vorlen
