/*
 * Builds a signed release from the given game files in a temporary directory and serves it over
 * HTTPS on the window tests' port. The constructor writes the files under input, makes the
 * executable runnable, builds into the site tree the server is rooted at, then starts the server
 * and copies its certificate authority beside the signing key. A failed key load or build throws a
 * runtime_error carrying the error text.
 */
#include "served_for_window.h"

#include <stdexcept>

#include "make-release/signing_key.h"
#include "support/random_bytes.h"

namespace vorlen::testing {

namespace {

const std::filesystem::path kWindowTestDir = VORLEN_WINDOW_TEST_DIR;

}  // namespace

ServedForWindow::ServedForWindow()
    // The executable the configuration names for this platform, and data.
    // Incompressible, so every chunk travels at its full size.
    : ServedForWindow({{"MaravelVorlen", random_bytes(300'000, 1)}, {"data.pak", random_bytes(200'000, 2)}}) {}

ServedForWindow::ServedForWindow(std::map<std::string, std::string> files) : files_(std::move(files)) {
    auto key = release_builder::SigningKey::load(kWindowTestDir / "release-key.pem");
    if (!key) throw std::runtime_error(key.error().text());
    std::filesystem::create_directories(dir_ / "input");
    for (const auto& [path, content] : files_) {
        std::filesystem::create_directories((dir_ / "input" / path).parent_path());
        write_file(dir_ / "input" / path, content);
    }
    // Throws a filesystem error when `files` lacks "MaravelVorlen".
    std::filesystem::permissions(dir_ / "input" / "MaravelVorlen", std::filesystem::perms::owner_all);
    release_builder::BuildOptions options;
    options.input = dir_ / "input";
    options.out = dir_ / "site" / "maravelvorlen" / "game";
    options.identity = {"maravelvorlen", "stable", "linux-x86_64", "1.4.0", 4, "Harbour lights"};
    options.chunk_size = 64 * 1024;
    auto built = release_builder::build_release(options, *key);
    if (!built) throw std::runtime_error(built.error().text());
    built_ = std::move(*built);
    server_ = std::make_unique<HttpsTestServer>(dir_ / "site", VORLEN_WINDOW_TEST_PORT);
    // Overwriting replaces any certificate authority left by an earlier server.
    std::filesystem::copy_file(server_->ca_file(), kWindowTestDir / "ca.pem",
                               std::filesystem::copy_options::overwrite_existing);
}

// The server is rooted at "site" and the release is built into "site/maravelvorlen/game", so a
// chunk is served under that prefix by its download hash.
std::string ServedForWindow::chunk_request_path(const Chunk& chunk) {
    return "/maravelvorlen/game/chunks/" + chunk.download_sha256;
}

}  // namespace vorlen::testing
