#pragma once

// What the end-to-end tests share: the demo content host, started and
// stopped around one test, and the reaping of a game the launcher started.

#include <filesystem>
#include <string>
#include <vector>

namespace vorlen::testing {

inline const std::filesystem::path kState = VORLEN_E2E_STATE_DIR;
inline constexpr const char* kLauncher = "e2e/launcher/vorlen-launcher";

// The demo host for one test, serving release 1, stopped whatever happens.
// `limit_rate` ("256k") slows each chunk connection, so an install lasts
// long enough to be paused; empty serves at full speed.
class DemoHost {
public:
    explicit DemoHost(std::filesystem::path log, const std::string& limit_rate = "256k");
    DemoHost(const DemoHost&) = delete;
    DemoHost& operator=(const DemoHost&) = delete;
    ~DemoHost();

    void publish(int sequence);

private:
    std::filesystem::path log_;
};

// Stops a game the launcher started from under `root` (an installation
// folder holding versions/), which lives in a session of its own and so
// outlives the launcher's process group.
class GameReaper {
public:
    explicit GameReaper(std::filesystem::path root) : root_(std::move(root)) {}
    GameReaper(const GameReaper&) = delete;
    GameReaper& operator=(const GameReaper&) = delete;
    ~GameReaper();

private:
    std::filesystem::path root_;
};

}  // namespace vorlen::testing
