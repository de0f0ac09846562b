// Checks the demo host's launcher update feed with the launcher's own
// updater: the offer is found, the executable downloads through the host's
// authority, and its signature holds (and fails for changed bytes).
//
//   demo_update_feed_check LAUNCHER_JSON CA_PEM OFFERED_FILE
//
// Prints what failed and exits 1, or exits 0.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "context/semantic_version.h"
#include "launcher/launcher_updater.h"

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a path that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int fail(const std::string& text) {
    std::fprintf(stderr, "FAIL: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: demo_update_feed_check LAUNCHER_JSON CA_PEM OFFERED_FILE");
    // With nullptr and false, parse returns a discarded value instead of throwing, and is_object()
    // then rejects it.
    const auto config = nlohmann::json::parse(read_all(argv[1]), nullptr, false);
    if (!config.is_object()) return fail("the launcher configuration does not parse");
    // A missing launcherVersion becomes an empty string, which parse refuses, so the program fails
    // with that error.
    const auto version = vorlen::context::SemanticVersion::parse(config.value("launcherVersion", ""));
    if (!version) return fail(version.error().text());
    // The CA file from the command line is the extra authority through which downloads from the
    // demo host are accepted.
    auto updater = vorlen::LauncherUpdater::create(
        vorlen::UpdaterSettings{.endpoint = config["launcherUpdate"]["endpoint"].get<std::string>(),
                                .public_key = config["launcherUpdate"]["publicKey"].get<std::string>(),
                                .target = "linux-x86_64",
                                .current_version = *version,
                                .extra_ca_file = std::filesystem::path(argv[2])});
    if (!updater) return fail(updater.error().text());

    const auto offer = updater->check();
    if (!offer) return fail("check: " + offer.error().text());
    // A successful check can still hold no offer; here that counts as a failure.
    if (!offer->has_value()) return fail("the feed offers no update");
    // The progress callback does nothing; only the returned bytes are checked, first against the
    // offered file.
    const auto bytes = updater->download(**offer, [](std::uint64_t, std::optional<std::uint64_t>) {});
    if (!bytes) return fail("download: " + bytes.error().text());
    if (*bytes != read_all(argv[3])) return fail("the download differs from the offered file");
    if (auto verified = updater->verify(*bytes, **offer); !verified) return fail("verify: " + verified.error().text());

    std::string changed = *bytes;
    // Flipping the low bit of the middle byte (byte 500 of 1000) makes a one-byte change that
    // verify must reject.
    changed[changed.size() / 2] ^= 0x01;
    if (updater->verify(changed, **offer)) return fail("a changed byte still verifies");
    std::printf("the feed offers %s and its signature verifies\n", (*offer)->version.c_str());
    return 0;
}
