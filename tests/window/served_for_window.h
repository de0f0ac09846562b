#pragma once

// A release signed with the key of the launcher build
// "vorlen-launcher-window-test", served on the loopback port that build
// looks for, with the server's certificate authority written where that
// build trusts it. Only one such server can run at a time: tests that use
// it take the ctest resource lock "window_release_port".

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "make-release/release_builder.h"
#include "support/https_test_server.h"
#include "support/temp_dir.h"

namespace vorlen::testing {

class ServedForWindow {
public:
    // Version "1.4.0", sequence 4, notes "Harbour lights": the configured
    // executable and a data file, 500,000 incompressible bytes in all, in
    // chunks of 64 KiB.
    ServedForWindow();
    // The same release made of `files` (game file path to its content),
    // which must hold the configured executable "MaravelVorlen".
    explicit ServedForWindow(std::map<std::string, std::string> files);

    [[nodiscard]] HttpsTestServer& server() { return *server_; }
    [[nodiscard]] const release_builder::BuiltRelease& built() const { return built_; }
    // Game file path to its content.
    [[nodiscard]] const std::map<std::string, std::string>& files() const { return files_; }

    // The path the launcher requests a chunk at.
    static std::string chunk_request_path(const Chunk& chunk);

private:
    TempDir dir_;
    std::map<std::string, std::string> files_;
    release_builder::BuiltRelease built_;
    std::unique_ptr<HttpsTestServer> server_;
};

}  // namespace vorlen::testing
