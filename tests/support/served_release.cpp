/*
 * Builds a signed release from in-memory files into a temporary served folder and serves it over
 * the loopback HTTPS test server. It also derives the launcher configuration, the configuration
 * document and engine contexts that point at that server. The constructor makes the served folder
 * and the root's downloads folder, publishes the first release, and only then starts the server.
 * publish may be called again later to replace the release under the same key; config,
 * write_config_document and context all read server_, so they need a finished constructor.
 */
#include "support/served_release.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace vorlen::testing {
namespace {

// A failed generation becomes an exception, so the constructor's initializer list can take the key
// directly.
release_builder::SigningKey new_key() {
    auto key = release_builder::SigningKey::generate();
    if (!key) throw std::runtime_error("signing key: " + key.error().text());
    return std::move(*key);
}

}  // namespace

// served_ and root_ are built from dir_, which is declared first and so already exists when they
// are initialized.
ServedRelease::ServedRelease(std::map<std::string, std::string> files, std::uint64_t sequence, std::uint64_t chunk_size)
    : served_(dir_ / "served"), root_(dir_ / "root"), key_(new_key()) {
    std::filesystem::create_directories(served_);
    std::filesystem::create_directories(root_ / "downloads");
    // The chunk size reaches the builder through the same edit hook that callers of publish use.
    publish(std::move(files), sequence, [chunk_size](release_builder::BuildOptions& o) { o.chunk_size = chunk_size; });
    // Started after the first publish, so the served folder already holds a release when serving
    // begins.
    server_ = std::make_unique<HttpsTestServer>(served_);
}

void ServedRelease::publish(std::map<std::string, std::string> files, std::uint64_t sequence,
                            std::function<void(release_builder::BuildOptions&)> edit) {
    // The executable is added when absent so the configured launch entry exists in every published
    // release.
    if (!files.count(kTestExecutable)) files[kTestExecutable] = "#!/bin/sh\necho vorlen\n";
    const auto input = dir_ / ("input-" + std::to_string(sequence));
    // Cleared first so files left by an earlier publish with the same sequence do not leak into
    // this build.
    std::filesystem::remove_all(input);
    for (const auto& [path, content] : files) {
        std::filesystem::create_directories((input / path).parent_path());
        write_file(input / path, content);
        // Only the executable gets the owner execute bit added.
        if (path == kTestExecutable)
            std::filesystem::permissions(input / path, std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
    }
    release_builder::BuildOptions options;
    options.input = input;
    options.out = served_;
    // Version and notes follow the sequence: sequence 2 gives version "1.0.2" and notes "Notes for
    // 2".
    options.identity = {kTestGameId,   kTestChannel,
                        kTestPlatform, "1.0." + std::to_string(sequence),
                        sequence,      "Notes for " + std::to_string(sequence)};
    options.threads = 1;
    // edit runs after every default is set, so it can override any of them, the identity included.
    if (edit) edit(options);
    auto built = release_builder::build_release(options, key_);
    if (!built) throw std::runtime_error("release build: " + built.error().text());
    built_ = std::move(*built);
}

LauncherConfig ServedRelease::config() const {
    LauncherConfig config;
    config.id = kTestGameId;
    config.channel = kTestChannel;
    config.release_base_url = server_->base_url();
    config.public_key = key_.public_key_hex();
    config.platforms[kTestPlatform] = Launch{kTestExecutable, {}};
    return config;
}

std::filesystem::path ServedRelease::write_config_document() const {
    // The parent of root is the temporary folder itself.
    const auto path = root_.parent_path() / "launcher.json";
    const LauncherConfig c = config();
    // release_base_url and public_key can be dereferenced because config() always sets both.
    write_file(path,
               nlohmann::json{{"id", c.id},
                              {"channel", c.channel},
                              {"releaseBaseUrl", *c.release_base_url},
                              {"publicKey", *c.public_key},
                              {"platforms",
                               {{kTestPlatform, {{"executable", kTestExecutable}, {"args", nlohmann::json::array()}}}}}}
                   .dump());
    return path;
}

EngineContext ServedRelease::context() const {
    HttpClientSettings settings = engine_client_settings(server_->ca_file());
    // Loaded test machines can take long over a handshake; the connect limit
    // is not what these tests are about.
    settings.connect_timeout = std::chrono::seconds(120);
    // Uses the same configuration that config() returns, so the context trusts the same key and
    // server.
    auto context = create_engine(root_, config(), kTestPlatform, settings);
    if (!context) throw std::runtime_error("engine context: " + context.error().text());
    return std::move(*context);
}

}  // namespace vorlen::testing
