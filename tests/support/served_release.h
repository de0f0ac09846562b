#pragma once

// A signed release made by the release builder from a few files, served by
// the loopback HTTPS server, with a game root and an engine context that
// point at it. The common fixture of the fetch, transfer and install tests.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/engine_context.h"
#include "make-release/release_builder.h"
#include "make-release/signing_key.h"
#include "support/https_test_server.h"
#include "support/temp_dir.h"

namespace vorlen::testing {

inline constexpr const char* kTestGameId = "maravelvorlen";
inline constexpr const char* kTestChannel = "stable";
inline constexpr const char* kTestPlatform = "linux-x86_64";
inline constexpr const char* kTestExecutable = "bin/vorlen";

class ServedRelease {
public:
    // `files`: relative path to content; kTestExecutable is added when absent.
    explicit ServedRelease(std::map<std::string, std::string> files = {}, std::uint64_t sequence = 1,
                           std::uint64_t chunk_size = release_builder::kDefaultChunkSize);

    // Builds and serves another release in place of the current one, signed
    // with the same key (`edit` may change the identity or the manifest).
    void publish(std::map<std::string, std::string> files, std::uint64_t sequence,
                 std::function<void(release_builder::BuildOptions&)> edit = {});

    [[nodiscard]] LauncherConfig config() const;
    // A context on root() trusting the server's certificate authority.
    [[nodiscard]] EngineContext context() const;
    // Writes config() as the launcher configuration document that
    // engine-host's --config reads, beside root(), and returns its path.
    [[nodiscard]] std::filesystem::path write_config_document() const;

    [[nodiscard]] HttpsTestServer& server() { return *server_; }
    [[nodiscard]] const release_builder::BuiltRelease& built() const { return built_; }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const std::filesystem::path& served() const { return served_; }

private:
    TempDir dir_;
    std::filesystem::path served_;
    std::filesystem::path root_;
    release_builder::SigningKey key_;
    release_builder::BuiltRelease built_;
    std::unique_ptr<HttpsTestServer> server_;
};

}  // namespace vorlen::testing
