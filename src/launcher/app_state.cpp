/*
 * Builds the shared state: the context under a poisoning mutex, and a separate shared atomic, set
 * false, for each flag.
 */
#include "launcher/app_state.h"

namespace vorlen {

AppState make_app_state(EngineContext context, std::filesystem::path data_dir) {
    return AppState{std::make_shared<PoisoningMutex<EngineContext>>(std::move(context)), std::move(data_dir),
                    std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false),
                    std::make_shared<std::atomic<bool>>(false)};
}

}  // namespace vorlen
