#include "engine/operation.h"

#include "platform/entry_metadata.h"

namespace vorlen {

OperationGuard& OperationGuard::operator=(OperationGuard&& other) noexcept {
    if (this != &other) {
        release();
        flag_ = std::move(other.flag_);
    }
    return *this;
}

void OperationGuard::release() noexcept {
    if (flag_) {
        flag_->store(false);
        flag_.reset();
    }
}

Expected<EngineContext> snapshot_context(const AppState& state) {
    auto copy = state.context->with_lock([](EngineContext& current) { return clone_context(current); });
    if (!copy) return Error(std::string(kInstallationStateUnavailable));

    if (copy->root == state.data_dir / "library") return std::move(*copy);

    auto meta = platform::read_target_metadata(copy->root);
    if (!meta.ok() || meta->type != platform::EntryType::directory ||
        meta->reparse == platform::ReparseKind::name_surrogate)
        return Error(std::string(kGameFolderUnavailable));
    return std::move(*copy);
}

Expected<OperationGuard> begin_operation(const AppState& state) {
    VORLEN_TRY_ASSIGN(context, snapshot_context(state));
    bool idle = false;
    if (!state.operation->compare_exchange_strong(idle, true)) return Error(std::string(kAnotherOperation));
    context.paused->store(false);
    return OperationGuard(state.operation);
}

}  // namespace vorlen
