/*
 * Gives commands copies of the engine context and takes the operation flag. begin_operation
 * snapshots the context, including the root check, before it takes the flag, so a missing folder
 * fails without ever holding the flag. The snapshot is then used only to clear the shared pause
 * flag. The any-root variants skip the folder check.
 */
#include "launcher/operation.h"

#include "platform/entry_metadata.h"

namespace vorlen {

namespace {

Expected<FlagGuard> take_operation_flag(const AppState& state, const EngineContext& context) {
    auto taken = FlagGuard::take(state.operation);
    if (!taken) return Error(std::string(kAnotherOperation));
    // The pause flag is cleared only once the operation flag is held, so a failed start leaves a
    // pause asked for by the running operation in place.
    context.paused->store(false);
    return std::move(*taken);
}

}  // namespace

Expected<EngineContext> snapshot_context_of_any_root(const AppState& state) {
    auto copy = state.context->with_lock([](EngineContext& current) { return clone_context(current); });
    if (!copy) return Error(std::string(kInstallationStateUnavailable));
    return std::move(*copy);
}

Expected<EngineContext> snapshot_context(const AppState& state) {
    VORLEN_TRY_ASSIGN(copy, snapshot_context_of_any_root(state));
    if (copy.root == state.data_dir / "library") return copy;

    auto meta = platform::read_target_metadata(copy.root);
    if (!meta.ok() || meta->type != platform::EntryType::directory ||
        meta->reparse == platform::ReparseKind::name_surrogate)
        return Error(copy.root.string()).with_context(std::string(kGameFolderUnavailable));
    return copy;
}

Expected<FlagGuard> begin_operation(const AppState& state) {
    VORLEN_TRY_ASSIGN(context, snapshot_context(state));
    return take_operation_flag(state, context);
}

Expected<FlagGuard> begin_operation_on_any_root(const AppState& state) {
    VORLEN_TRY_ASSIGN(context, snapshot_context_of_any_root(state));
    return take_operation_flag(state, context);
}

}  // namespace vorlen
