#include "demo_host.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "support/temp_dir.h"

namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kHostTools = VORLEN_DEMO_HOST_TOOLS;

// Runs one of the demo host's scripts to its end (a hang guard, not a pace).
void run_host_script(const std::string& script, std::vector<std::string> args, const fs::path& log) {
    ChildOptions options;
    options.argv = {"/bin/bash", (kHostTools / script).string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment = {
        {"MAKE_RELEASE", VORLEN_MAKE_RELEASE},
        {"DEMO_GAME", VORLEN_DEMO_GAME},
        {"PATH", std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin") + ":/usr/sbin"}};
    options.output = log;
    ChildProcess child(options);
    const auto status = child.wait(180s);
    if (status != 0) throw std::runtime_error(script + " failed: " + read_file(log));
}

}  // namespace

DemoHost::DemoHost(fs::path log, const std::string& limit_rate) : log_(std::move(log)) {
    run_host_script("stop", {"--state", kState.string()}, log_);
    std::vector<std::string> start = {"--state", kState.string(), "--port", std::to_string(VORLEN_E2E_DEMO_PORT)};
    if (!limit_rate.empty()) start.insert(start.end(), {"--limit-rate", limit_rate});
    run_host_script("start", start, log_);
    // The host publishes again what it published last, which an earlier
    // run may have left at 2; every test starts from release 1.
    publish(1);
}

DemoHost::~DemoHost() {
    try {
        run_host_script("stop", {"--state", kState.string()}, log_);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

void DemoHost::publish(int sequence) {
    run_host_script("publish", {"--state", kState.string(), std::to_string(sequence)}, log_);
}

GameReaper::~GameReaper() {
    std::error_code ec;
    if (!fs::exists(root_ / "versions", ec)) return;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "versions", ec)) {
        if (entry.path().filename() != "launch-record.json") continue;
        const auto record = nlohmann::json::parse(read_file(entry.path()), nullptr, false);
        if (!record.is_object() || !record.contains("pid")) continue;
        const auto pid = record["pid"].get<pid_t>();
        // Only while the pid is still the game's own.
        const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (!ec && exe.parent_path() == entry.path().parent_path()) ::kill(pid, SIGKILL);
    }
}

}  // namespace vorlen::testing
