#include "launcher/operation.h"

#include "platform/entry_metadata.h"

namespace vorlen {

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

Expected<FlagGuard> begin_operation(const AppState& state) {
    VORLEN_TRY_ASSIGN(context, snapshot_context(state));
    auto taken = FlagGuard::take(state.operation);
    if (!taken) return Error(std::string(kAnotherOperation));
    context.paused->store(false);
    return std::move(*taken);
}

}  // namespace vorlen
