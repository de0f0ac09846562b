#include "platform/environment.h"

#include <cstdlib>

namespace vorlen::platform {

EnvironmentLookup process_environment() {
    return [](const std::string& name) -> std::optional<std::string> {
        // getenv is safe here because nothing in the process calls setenv.
        const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

}  // namespace vorlen::platform
