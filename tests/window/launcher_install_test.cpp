#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "journal_text.h"
#include "page_calls.h"
#include "served_for_window.h"
#include "window_session.h"

namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr std::string_view kPaused = "Download paused. Verified chunks are saved; choose Resume to continue.";
constexpr std::string_view kChunksPrefix = "/maravelvorlen/game/chunks/";
constexpr std::uint64_t kTotalBytes = 500'000;

// The page collects the events of each install run in a list of its own
// and keeps the outcome of the newest install call.
const char* const kListen = R"(
    window.installRuns = [];
    await window.vorlenShell.listen('install-progress', (event) => {
      window.installRuns[window.installRuns.length - 1].push(event.payload);
    });
    return true;)";

void start_install(Automation& page) {
    page.eval(std::string(kSettle) + R"(
        window.installRuns.push([]);
        window.installOutcome = null;
        settle('install_game').then((outcome) => { window.installOutcome = outcome; });
        return true;)");
}

json install_outcome(Automation& page) {
    json outcome;
    eventually(
        [&] {
            outcome = page.eval("return window.installOutcome;");
            return !outcome.is_null();
        },
        300s);
    return outcome;
}

// What the chunk store holds: verified chunks by checksum, and the sizes of
// partial downloads by download checksum.
struct ChunkStore {
    std::set<std::string> verified;
    std::map<std::string, std::uint64_t> partial;
};

ChunkStore read_chunk_store(const std::filesystem::path& downloads) {
    ChunkStore store;
    for (const auto& entry : std::filesystem::directory_iterator(downloads)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part"))
            store.partial[name.substr(0, name.size() - 5)] = entry.file_size();
        else if (!name.starts_with("."))
            store.verified.insert(name);
    }
    return store;
}

TEST(InstallFromReleaseServer, InstallsPausesAndResumesWithOnlyTheMissingBytesThroughTheWindow) {
    ServedForWindow served;
    std::vector<Chunk> chunks;
    for (const auto& file : served.built().manifest.files)
        chunks.insert(chunks.end(), file.chunks.begin(), file.chunks.end());
    ASSERT_GT(chunks.size(), 4u);
    // The first two chunks come at once; every other one trickles in at a
    // rate that keeps the install busy for minutes, so the pause always
    // finds it downloading.
    for (std::size_t i = 0; i < 2; ++i)
        served.server().set_standing_fault(Fault{.path_prefix = ServedForWindow::chunk_request_path(chunks[i])});
    served.server().set_standing_fault(Fault{.path_prefix = std::string(kChunksPrefix), .bytes_per_second = 512});

    WindowSession session;
    auto launcher = session.start("vorlen-launcher-window-test");
    auto page = session.connect(launcher);
    const auto library = session.folders() / "data" / "games.maravelvorlen.launcher" / "library";
    ASSERT_EQ(page->eval(kListen), true);

    start_install(*page);
    // Both quick chunks are written (and so stored) before the pause.
    const std::uint64_t quick_bytes = chunks[0].size + chunks[1].size;
    ASSERT_TRUE(eventually(
        [&] {
            return page->eval("return window.installRuns[0].some((p) => p.completed >= " + std::to_string(quick_bytes) +
                              " && p.downloaded > 0);") == true;
        },
        300s))
        << page->eval("return window.installRuns;").dump();
    EXPECT_EQ(page->eval(std::string(kSettle) + "return await settle('pause_download');"),
              (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(install_outcome(*page), (json{{"ok", false}, {"error", std::string(kPaused)}}));
    EXPECT_EQ(last_journal_text(library), kPaused);

    const json paused_run = page->eval("return window.installRuns[0];");
    ASSERT_GE(paused_run.size(), 2u) << paused_run.dump();
    EXPECT_EQ(paused_run[0], (json{{"phase", "checking"},
                                   {"completed", 0},
                                   {"total", 0},
                                   {"downloaded", 0},
                                   {"reused", 0},
                                   {"message", "Checking the signed release\u2026"}}));
    std::uint64_t completed = 0;
    std::uint64_t downloaded = 0;
    for (std::size_t i = 1; i < paused_run.size(); ++i) {
        const auto& p = paused_run[i];
        ASSERT_EQ(p["phase"], "installing") << p.dump();
        EXPECT_EQ(p["total"], kTotalBytes);
        EXPECT_GE(p["completed"].get<std::uint64_t>(), completed) << paused_run.dump();
        EXPECT_GE(p["downloaded"].get<std::uint64_t>(), downloaded) << paused_run.dump();
        EXPECT_TRUE(p["message"].get<std::string>().starts_with("Preparing ")) << p.dump();
        completed = p["completed"];
        downloaded = p["downloaded"];
    }
    EXPECT_LT(completed, kTotalBytes);

    // What the pause left behind decides what the resumed install may fetch.
    const ChunkStore kept = read_chunk_store(library / "downloads");
    EXPECT_TRUE(kept.verified.contains(chunks[0].sha256));
    EXPECT_TRUE(kept.verified.contains(chunks[1].sha256));
    ASSERT_LT(kept.verified.size(), chunks.size());

    served.server().clear_faults();
    served.server().clear_requests();
    start_install(*page);
    const json resumed = install_outcome(*page);
    ASSERT_EQ(resumed["ok"], true) << resumed.dump();
    EXPECT_EQ(resumed["value"]["installed"], "1.4.0");

    // Verified chunks are not fetched again; partial ones continue where
    // they stopped.
    std::map<std::string, std::vector<RecordedRequest>> fetched;
    for (const auto& request : served.server().requests())
        if (request.path.starts_with(kChunksPrefix)) fetched[request.path].push_back(request);
    std::uint64_t expected_download = 0;
    std::uint64_t expected_reuse = 0;
    for (const auto& chunk : chunks) {
        const auto path = ServedForWindow::chunk_request_path(chunk);
        SCOPED_TRACE(path);
        if (kept.verified.contains(chunk.sha256)) {
            EXPECT_FALSE(fetched.contains(path));
            expected_reuse += chunk.size;
            continue;
        }
        const auto part = kept.partial.find(chunk.download_sha256);
        const std::uint64_t have = part == kept.partial.end() ? 0 : part->second;
        if (have == chunk.download_size) continue;  // received whole, checked on the next run
        const auto& requests = fetched[path];
        if (have == 0) {
            // A request the paused run sent just before it stopped may reach
            // the server's log late, so this chunk may show up twice.
            EXPECT_GE(requests.size(), 1u);
            for (const auto& request : requests) EXPECT_FALSE(request.header("Range").has_value());
        } else {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].header("Range"), "bytes=" + std::to_string(have) + "-");
        }
        expected_download += chunk.download_size - have;
    }

    const json resumed_run = page->eval("return window.installRuns[1];");
    ASSERT_FALSE(resumed_run.empty());
    EXPECT_EQ(resumed_run.back(), (json{{"phase", "complete"},
                                        {"completed", kTotalBytes},
                                        {"total", kTotalBytes},
                                        {"downloaded", expected_download},
                                        {"reused", expected_reuse},
                                        {"message", "Verified and ready to play."}}));

    const json status = page->eval(std::string(kSettle) + "return await settle('get_status');");
    EXPECT_EQ(status["value"], resumed["value"]);
    std::vector<std::filesystem::path> versions;
    for (const auto& entry : std::filesystem::directory_iterator(library / "versions"))
        versions.push_back(entry.path());
    ASSERT_EQ(versions.size(), 1u);
    for (const auto& [path, content] : served.files())
        EXPECT_TRUE(read_file(versions[0] / "game" / path) == content) << path;
}

// The figures of an install run the page collected: its "installing"
// payloads' completed bytes, in order.
std::vector<std::uint64_t> installing_figures(const json& run) {
    std::vector<std::uint64_t> figures;
    for (const auto& p : run)
        if (p["phase"] == "installing") figures.push_back(p["completed"].get<std::uint64_t>());
    return figures;
}

// Every chunk downloads slowly and side by side, so a pause at half way
// leaves each of them partly downloaded. The resumed install continues
// them by range: its first figure counts what the chunk store kept, whole
// chunks and partial ones alike, and the figures never go back after it.
TEST(InstallFromReleaseServer, AResumedInstallStartsFromWhatThePauseKeptAndNeverGoesBack) {
    ServedForWindow served;
    served.server().set_standing_fault(Fault{.path_prefix = std::string(kChunksPrefix), .bytes_per_second = 6000});

    WindowSession session;
    auto launcher = session.start("vorlen-launcher-window-test");
    auto page = session.connect(launcher);
    const auto library = session.folders() / "data" / "games.maravelvorlen.launcher" / "library";
    ASSERT_EQ(page->eval(kListen), true);

    start_install(*page);
    ASSERT_TRUE(eventually(
        [&] {
            return page->eval("return window.installRuns[0].some((p) => p.completed >= " +
                              std::to_string(kTotalBytes / 2) + ");") == true;
        },
        300s))
        << page->eval("return window.installRuns;").dump();
    EXPECT_EQ(page->eval(std::string(kSettle) + "return await settle('pause_download');"),
              (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(install_outcome(*page), (json{{"ok", false}, {"error", std::string(kPaused)}}));
    const auto paused_figures = installing_figures(page->eval("return window.installRuns[0];"));
    ASSERT_FALSE(paused_figures.empty());
    const std::uint64_t paused = paused_figures.back();
    EXPECT_LT(paused, kTotalBytes);

    // What the pause really kept: verified chunks whole, and of each partial
    // download its share of the chunk.
    const ChunkStore kept = read_chunk_store(library / "downloads");
    std::uint64_t on_disk = 0;
    for (const auto& file : served.built().manifest.files) {
        for (const auto& chunk : file.chunks) {
            if (kept.verified.contains(chunk.sha256)) {
                on_disk += chunk.size;
            } else if (const auto part = kept.partial.find(chunk.download_sha256); part != kept.partial.end()) {
                on_disk += std::min(part->second, chunk.download_size) * chunk.size / chunk.download_size;
            }
        }
    }
    EXPECT_FALSE(kept.partial.empty()) << "the pause found no download under way";

    served.server().clear_faults();
    served.server().set_standing_fault(Fault{.path_prefix = std::string(kChunksPrefix), .bytes_per_second = 30000});
    start_install(*page);
    const json resumed = install_outcome(*page);
    ASSERT_EQ(resumed["ok"], true) << resumed.dump();
    const json resumed_run = page->eval("return window.installRuns[1];");
    const auto figures = installing_figures(resumed_run);
    ASSERT_GE(figures.size(), 2u) << resumed_run.dump();
    SCOPED_TRACE("paused at " + std::to_string(paused) + ", kept " + std::to_string(on_disk) + ", resumed with " +
                 resumed_run.dump());
    EXPECT_GE(figures.front(), std::min(paused, on_disk)) << "the first figure after Resume dropped";
    for (std::size_t i = 1; i < figures.size(); ++i) EXPECT_GE(figures[i], figures[i - 1]) << "went back at " << i;
    EXPECT_EQ(figures.back(), kTotalBytes);
    EXPECT_EQ(resumed_run.back()["phase"], "complete");
}

}  // namespace
}  // namespace vorlen::testing
