#pragma once

// One download worker: obtains its share of the pending chunks in order and
// hands each result to the coordinator through its own channel.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "engine/chunk_transfer.h"
#include "engine/engine_context.h"
#include "engine/fetch_progress.h"
#include "engine/file_assembly.h"
#include "engine/result_channel.h"

namespace vorlen::prefetch {

// One message from a worker to the coordinator.
struct ChunkResult {
    Expected<ByteBuffer> outcome;  // the verified uncompressed bytes, or what ended the chunk
    bool reused = false;           // from an installed file or the chunk store
    bool in_store = false;         // the chunk store's file holds exactly these bytes
};

struct WorkerInputs {
    const EngineContext* context = nullptr;
    const std::vector<const Chunk*>* pending = nullptr;
    const LocalChunkMap* local = nullptr;
    FetchProgress* progress = nullptr;  // this worker's own
    const std::atomic<bool>* stop = nullptr;
    ResultChannel<ChunkResult>* channel = nullptr;
    const WorkerProbe* probe = nullptr;
    ChunkWorkspace* workspace = nullptr;  // this worker's own
    // By pending index: chunks copied with their file, which the worker
    // only acknowledges (an empty buffer, reused) without fetching them.
    const std::vector<bool>* deferred = nullptr;
    unsigned number = 0;  // j: handles pending chunks j, j + n, j + 2n, ...
    unsigned count = 0;   // n
};

// The body of thread "game-download-<number>". Never throws: anything thrown
// inside ends the worker with its channel closed, which the coordinator
// reports as a worker that stopped unexpectedly.
void download_worker(const WorkerInputs& inputs) noexcept;

// The download of one chunk with its three attempts, or the first reason to
// stop. Exposed for the worker's tests.
Expected<ByteBuffer> download_with_attempts(const EngineContext& context, const Chunk& chunk,
                                            const std::atomic<bool>& stop, std::atomic<std::uint64_t>& downloaded,
                                            ChunkWorkspace& workspace);

}  // namespace vorlen::prefetch
