#pragma once

// Taking copies of the current engine context and running exclusive
// operations. One operation at a time per process: the operation flag;
// between processes the root lock does the same (prepare_game_root).

#include <string_view>

#include "common/expected.h"
#include "common/flag_guard.h"
#include "engine/engine_context.h"
#include "launcher/app_state.h"

namespace vorlen {

inline constexpr std::string_view kAnotherOperation = "Another operation is already running.";

// A copy of the current context. A root other than the default one (the
// data folder's "library", which the first install creates) must exist as a
// folder: a vanished drive or folder is reported, never silently recreated.
// The report names the folder, since the status that would show it cannot
// be read then.
Expected<EngineContext> snapshot_context(const AppState& state);

// Takes the operation flag and clears the pause flag: a new operation never
// starts paused. The guard gives the flag back.
Expected<FlagGuard> begin_operation(const AppState& state);

// The same two without the check that the root is there. Only the game-folder
// change takes them: it is how a player whose game folder has gone (moved,
// deleted, on a drive that is away) points the launcher somewhere else.
Expected<EngineContext> snapshot_context_of_any_root(const AppState& state);
Expected<FlagGuard> begin_operation_on_any_root(const AppState& state);

}  // namespace vorlen
