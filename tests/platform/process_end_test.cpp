#include "platform/process_end.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "platform/detached_process.h"

namespace vorlen::platform {
namespace {

using namespace std::chrono_literals;

TEST(ProcessEnd, WaitsForAProcessThatIsNotOurChild) {
    auto pid = spawn_detached("/bin/sleep", {"60"}, "/");
    ASSERT_TRUE(pid.ok()) << pid.error().text();
    // Still running at the limit.
    EXPECT_FALSE(wait_for_process_end(*pid, 100ms));
    ::kill(*pid, SIGKILL);
    // Ended (a zombie until reaped counts as ended); the limit is a hang guard.
    EXPECT_TRUE(wait_for_process_end(*pid, 120s));
    wait_for_exit(*pid);
    // A process that no longer exists has ended.
    EXPECT_TRUE(wait_for_process_end(*pid, 100ms));
}

}  // namespace
}  // namespace vorlen::platform
