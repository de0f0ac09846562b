#pragma once

// What one download worker keeps from chunk to chunk: one zstd
// decompression context, set up once with the 2 MiB window limit, spare
// chunk buffers (the coordinator hands written buffers back) and the job's
// descriptor of the game root, through which the chunk store is written and
// installed files are read.

#include <zstd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/byte_buffer.h"
#include "common/expected.h"
#include "engine/root_folder.h"

namespace vorlen {

class ChunkWorkspace {
public:
    ChunkWorkspace() = default;
    ChunkWorkspace(const ChunkWorkspace&) = delete;
    ChunkWorkspace& operator=(const ChunkWorkspace&) = delete;

    // A spare buffer, or a new empty one.
    ByteBuffer take();
    // Keeps `buffer` for a later take(); may be called from another thread.
    void give(ByteBuffer buffer);

    // The context, reset for a new frame sequence; its window limit stays.
    Expected<ZSTD_DCtx*> decoder();

    // Hands over the job's descriptor of the game root, which must outlive
    // this workspace: a job's workspaces all use the one descriptor it
    // opened.
    void use_root(const RootFolder& root) { handed_root_ = &root; }

    // The root handed over; where none was (a single chunk operation outside
    // a job), `root` opened on first use and kept.
    Expected<const RootFolder*> root_folder(const std::filesystem::path& root);

private:
    struct DctxDeleter {
        void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
    };

    std::mutex spare_mutex_;
    std::vector<ByteBuffer> spare_;
    std::unique_ptr<ZSTD_DCtx, DctxDeleter> dctx_;
    const RootFolder* handed_root_ = nullptr;
    std::optional<RootFolder> root_;
};

}  // namespace vorlen
