/*
 * Tests create_engine and clone_context: a clone shares its source's pause flag and HTTP client
 * but keeps its own root, while two separately created engines share neither. It also pins the
 * client settings each engine gets.
 */
#include "engine/engine_context.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// Records a failure without aborting, then unwraps the created context.
EngineContext make_context(const fs::path& root) {
    auto context = create_engine(root, LauncherConfig{}, "linux-x86_64");
    EXPECT_TRUE(context.ok());
    return std::move(context).value();
}

TEST(EngineContext, CopiesShareThePauseFlagAndClientButEnginesShareNothing) {
    auto context = make_context("/games/root");
    EXPECT_FALSE(context.paused->load());
    EngineContext copy = clone_context(context);
    copy.root = "/elsewhere";
    // Setting the pause flag through the copy must be seen by the source, since both hold the same
    // flag.
    copy.paused->store(true);
    EXPECT_TRUE(context.paused->load());
    EXPECT_EQ(copy.client, context.client);
    EXPECT_EQ(context.root, "/games/root");

    auto other = make_context("/games/root");
    EXPECT_FALSE(other.paused->load());
    EXPECT_NE(other.client, context.client);
}

TEST(EngineContext, ClientUsesTheEngineSettings) {
    auto context = make_context("/games/root");
    const auto& settings = context.client->settings();
    EXPECT_EQ(settings.user_agent, "VorlenLauncher/0.1");
    EXPECT_EQ(settings.connect_timeout, std::chrono::seconds(10));
    EXPECT_EQ(settings.wait_timeout, std::chrono::seconds(45));
    EXPECT_EQ(settings.max_idle_connections_per_host, 8);
    EXPECT_FALSE(settings.extra_ca_file.has_value());
}

}  // namespace
}  // namespace vorlen
