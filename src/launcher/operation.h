#pragma once

// Taking copies of the current engine context and running exclusive
// operations. One operation at a time per process: the operation flag;
// between processes the root lock does the same (prepare_game_root).

#include <atomic>
#include <memory>
#include <string_view>

#include "common/expected.h"
#include "engine/engine_context.h"
#include "launcher/app_state.h"

namespace vorlen {

inline constexpr std::string_view kInstallationStateUnavailable = "Installation state is unavailable.";
inline constexpr std::string_view kGameFolderUnavailable =
    "The selected game folder is unavailable. Reconnect its drive and try again.";
inline constexpr std::string_view kAnotherOperation = "Another operation is already running.";

// Holds the operation flag; releasing it stores false, on every path of its
// holder, exceptions included.
class [[nodiscard]] OperationGuard {
public:
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;
    OperationGuard(OperationGuard&& other) noexcept = default;
    OperationGuard& operator=(OperationGuard&& other) noexcept;
    ~OperationGuard() { release(); }

    void release() noexcept;

private:
    friend Expected<OperationGuard> begin_operation(const AppState& state);
    explicit OperationGuard(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}

    std::shared_ptr<std::atomic<bool>> flag_;
};

// A copy of the current context. A root other than the default one (the
// data folder's "library", which the first install creates) must exist as a
// folder: a vanished drive or folder is reported, never silently recreated.
Expected<EngineContext> snapshot_context(const AppState& state);

// Takes the operation flag and clears the pause flag: a new operation never
// starts paused.
Expected<OperationGuard> begin_operation(const AppState& state);

}  // namespace vorlen
