#pragma once

// The launcher's shared state: the current engine context behind a mutex,
// the data folder and the three flags that keep work exclusive. The flags
// are shared so a command can carry them into the work it starts elsewhere.

#include <atomic>
#include <filesystem>
#include <memory>

#include "common/poisoning_mutex.h"
#include "engine/engine_context.h"

namespace vorlen {

struct AppState {
    // Read only through snapshot_context; replaced only by the game-folder
    // change.
    std::shared_ptr<PoisoningMutex<EngineContext>> context;
    std::filesystem::path data_dir;
    std::shared_ptr<std::atomic<bool>> operation;
    std::shared_ptr<std::atomic<bool>> release_check;
    std::shared_ptr<std::atomic<bool>> launcher_update_check;
};

// A state holding `context`, with every flag false.
AppState make_app_state(EngineContext context, std::filesystem::path data_dir);

}  // namespace vorlen
