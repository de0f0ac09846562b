#include "engine/chunk_workspace.h"

#include <zstd_errors.h>

namespace vorlen {
namespace {

// Frames may not ask for a window above 2 MiB, the largest chunk.
constexpr int kMaxWindowLog = 21;
// A worker's buffers in flight (the ones it fills, one in its channel, one
// being written) come back in turn; keeping more spares would only raise
// the engine's peak memory.
constexpr std::size_t kMaxSpares = 1;

}  // namespace

ByteBuffer ChunkWorkspace::take() {
    std::lock_guard lock(spare_mutex_);
    if (spare_.empty()) return ByteBuffer();
    ByteBuffer buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void ChunkWorkspace::give(ByteBuffer buffer) {
    if (buffer.capacity() == 0) return;
    std::lock_guard lock(spare_mutex_);
    if (spare_.size() < kMaxSpares) spare_.push_back(std::move(buffer));
}

Expected<ZSTD_DCtx*> ChunkWorkspace::decoder() {
    if (!dctx_) {
        std::unique_ptr<ZSTD_DCtx, DctxDeleter> dctx(ZSTD_createDCtx());
        if (!dctx) return Error(ZSTD_getErrorString(ZSTD_error_memory_allocation));
        if (size_t r = ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kMaxWindowLog); ZSTD_isError(r))
            return Error(ZSTD_getErrorName(r));
        dctx_ = std::move(dctx);
    }
    // A session reset keeps the parameters, the window limit among them.
    if (size_t r = ZSTD_DCtx_reset(dctx_.get(), ZSTD_reset_session_only); ZSTD_isError(r))
        return Error(ZSTD_getErrorName(r));
    return dctx_.get();
}

Expected<const RootFolder*> ChunkWorkspace::root_folder(const std::filesystem::path& root) {
    if (handed_root_ != nullptr) return handed_root_;
    if (!root_ || root_->path() != root) {
        VORLEN_TRY_ASSIGN(opened, RootFolder::open(root));
        root_.emplace(std::move(opened));
    }
    return &*root_;
}

}  // namespace vorlen
