#include "engine/download_worker.h"

#include <pthread.h>

#include <chrono>
#include <thread>

namespace vorlen::prefetch {
namespace {

constexpr int kAttempts = 3;
// Between attempts the worker waits 3k of these before attempt k, testing
// for a pause or stop after each, so neither waits longer than this.
constexpr std::chrono::milliseconds kRetryStep{50};

// Closes the sending end on every way out of the worker, so the coordinator
// never waits on a worker that has gone.
class SenderCloser {
public:
    explicit SenderCloser(ResultChannel<ChunkResult>& channel) : channel_(channel) {}
    SenderCloser(const SenderCloser&) = delete;
    SenderCloser& operator=(const SenderCloser&) = delete;
    ~SenderCloser() { channel_.close_sender(); }

private:
    ResultChannel<ChunkResult>& channel_;
};

ChunkResult obtain_chunk(const WorkerInputs& in, const Chunk& chunk, bool deferred) {
    if (auto interrupted = check_interrupted(*in.context, *in.stop); !interrupted)
        return {std::move(interrupted).error(), false};
    if (deferred) return {ByteBuffer(), true};
    if (auto bytes = reuse_installed_chunk(in.context->root, chunk, *in.local, *in.workspace)) {
        in.progress->obtained(chunk);
        return {std::move(*bytes), true};
    }
    auto staged = reuse_staged_chunk(in.context->root, chunk, *in.workspace);
    if (!staged) return {std::move(staged).error(), false};
    if (staged->has_value()) {
        in.progress->obtained(chunk);
        return {std::move(**staged), true, true};
    }
    in.progress->begin_download(chunk);
    auto downloaded = download_with_attempts(*in.context, chunk, *in.stop, in.progress->downloaded(), *in.workspace);
    if (downloaded) in.progress->obtained(chunk);
    // A chunk that downloads is in the store once it comes back.
    return {std::move(downloaded), false, true};
}

}  // namespace

Expected<ByteBuffer> download_with_attempts(const EngineContext& context, const Chunk& chunk,
                                            const std::atomic<bool>& stop, std::atomic<std::uint64_t>& downloaded,
                                            ChunkWorkspace& workspace) {
    const auto part = chunk_part_path(context.root, chunk);
    // A link in the way fails every attempt alike: it is reported at once.
    VORLEN_TRY_ASSIGN(root, workspace.root_folder(context.root));
    VORLEN_TRY(root->check_folder(part.parent_path()));
    std::optional<Error> last_error;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        VORLEN_TRY(check_interrupted(context, stop));
        for (int wait = 0; wait < 3 * attempt; ++wait) {
            std::this_thread::sleep_for(kRetryStep);
            VORLEN_TRY(check_interrupted(context, stop));
        }
        auto bytes = download_chunk(context, chunk, part, stop, downloaded, workspace);
        if (bytes) {
            VORLEN_TRY(store_downloaded_chunk(context.root, chunk, bytes->view(), part, workspace));
            return bytes;
        }
        last_error = std::move(bytes).error();
        VORLEN_TRY(check_interrupted(context, stop));
    }
    return std::move(*last_error).with_context(std::string(kThreeAttemptsFailed));
}

void download_worker(const WorkerInputs& in) noexcept {
    SenderCloser closer(*in.channel);
    try {
        const std::string name = std::string(kWorkerNamePrefix) + std::to_string(in.number);
        pthread_setname_np(pthread_self(), name.c_str());

        const auto& pending = *in.pending;
        for (std::size_t index = in.number; index < pending.size(); index += in.count) {
            if (in.stop->load()) return;
            if (*in.probe) (*in.probe)(in.number, index);
            ChunkResult result = obtain_chunk(in, *pending[index], (*in.deferred)[index]);
            const bool failed = !result.outcome.ok();
            if (!in.channel->send(std::move(result))) return;
            if (failed) return;
        }
    } catch (...) {
        // The closed channel tells the coordinator; nothing may escape a
        // thread body.
    }
}

}  // namespace vorlen::prefetch
