// Every reader of a file in the game root meets a pipe, a folder or a link to
// a device where its file should be. Each must answer at once: a pipe with no
// other end must not hold it, a device must not be read, and nothing of what
// was planted may be taken as the file's content.

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/chunk_transfer.h"
#include "engine/error_journal.h"
#include "engine/game_root.h"
#include "engine/install_job.h"
#include "engine/install_state.h"
#include "engine/installed_verification.h"
#include "engine/path_safety.h"
#include "support/random_bytes.h"
#include "support/recording_event_sink.h"
#include "support/served_release.h"
#include "support/special_files.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;
using testing::SpecialEntry;

// Public: the table's cases reach in.
class SpecialFiles : public ::testing::Test {
public:
    void SetUp() override {
        testing::RecordingEventSink events;
        auto installed = run_install(context_, events);
        ASSERT_TRUE(installed.ok()) << installed.error().text();
        auto state = load_state(root());
        ASSERT_TRUE(state.ok() && state->current);
        dir_ = state->current->directory;
    }

    [[nodiscard]] const fs::path& root() const { return release_.root(); }
    [[nodiscard]] fs::path version() const { return root() / "versions" / dir_; }
    [[nodiscard]] const GameFile& level() const {
        for (const auto& file : release_.built().manifest.files)
            if (file.path == "data/level.bin") return file;
        throw std::runtime_error("no level file");
    }
    // Larger than a folder's own size, so a folder in its part file's place
    // reads as a partial download to resume.
    [[nodiscard]] const Chunk& chunk() const { return level().chunks.at(0); }
    [[nodiscard]] fs::path game_file() const { return version() / "game" / level().path; }
    // `read` through the root held open, as a job reads it.
    template <typename Read>
    auto held(Read read) const {
        auto folder = RootFolder::open(root());
        if (!folder) return decltype(read(*folder)){true, folder.error().text()};
        return read(*folder);
    }

    testing::ServedRelease release_{{{"data/level.bin", testing::random_bytes(5000, 5)}}};
    EngineContext context_ = release_.context();
    std::string dir_;
};

// What a reader made of the planted entry: refused (with its text), or
// accepted as content.
struct Outcome {
    bool refused = false;
    std::string text;
};

template <typename T>
Outcome outcome_of(const Expected<T>& result) {
    if (result.ok()) return {false, ""};
    return {true, result.error().text()};
}

TEST_F(SpecialFiles, EveryReaderRefusesAtOnce) {
    struct Reader {
        std::string name;
        std::function<fs::path(const SpecialFiles&)> planted_at;
        std::function<Outcome(SpecialFiles&)> read;
        // Our own refusal text is expected (some readers may instead remove
        // the stray entry or skip it, which is just as prompt).
        bool says_what_it_found = true;
    };
    const std::vector<Reader> readers = {
        {"state file", [](const SpecialFiles& t) { return t.root() / "state.json"; },
         [](SpecialFiles& t) { return outcome_of(load_state(t.root())); }},
        {"state file, the root held", [](const SpecialFiles& t) { return t.root() / "state.json"; },
         [](SpecialFiles& t) { return t.held([&](const RootFolder& root) { return outcome_of(load_state(root)); }); }},
        {"stored manifest", [](const SpecialFiles& t) { return t.version() / "manifest.json"; },
         [](SpecialFiles& t) { return outcome_of(load_stored_manifest(t.context_, t.dir_)); }},
        {"stored manifest, the root held", [](const SpecialFiles& t) { return t.version() / "manifest.json"; },
         [](SpecialFiles& t) {
             return t.held(
                 [&](const RootFolder& root) { return outcome_of(load_stored_manifest(t.context_, root, t.dir_)); });
         }},
        {"installed game file", [](const SpecialFiles& t) { return t.game_file(); },
         [](SpecialFiles& t) { return outcome_of(verify_installation(t.context_, t.dir_)); }},
        {"root lock", [](const SpecialFiles& t) { return t.root() / "operation.lock"; },
         [](SpecialFiles& t) { return outcome_of(prepare_game_root(t.root())); }},
        {"partial download", [](const SpecialFiles& t) { return chunk_part_path(t.root(), t.chunk()); },
         [](SpecialFiles& t) {
             std::atomic<bool> stop{false};
             std::atomic<std::uint64_t> downloaded{0};
             const auto part = chunk_part_path(t.root(), t.chunk());
             return outcome_of(download_chunk(t.context_, t.chunk(), part, stop, downloaded));
         }},
        {"stored chunk", [](const SpecialFiles& t) { return chunk_store_path(t.root(), t.chunk()); },
         [](SpecialFiles& t) {
             auto reused = reuse_staged_chunk(t.root(), t.chunk());
             if (reused.ok()) return Outcome{!reused->has_value(), ""};
             return outcome_of(reused);
         },
         false},
        {"installed chunk", [](const SpecialFiles& t) { return t.game_file(); },
         [](SpecialFiles& t) {
             const LocalChunkMap local{{t.chunk().sha256, LocalChunk{t.game_file(), 0, t.chunk().size}}};
             return Outcome{!reuse_installed_chunk(t.root(), t.chunk(), local).has_value(), ""};
         },
         false},
        {"journal", [](const SpecialFiles& t) { return t.root() / "launcher.log"; },
         [](SpecialFiles& t) {
             // Nothing can be appended; the failing command still answers.
             return Outcome{log_error(t.root(), Error("Something failed.")) == "Something failed.", ""};
         },
         false},
    };
    for (const auto& reader : readers) {
        for (const auto& special : testing::special_cases()) {
            SCOPED_TRACE(reader.name + " as " + special.name);
            const fs::path path = reader.planted_at(*this);
            testing::plant_special(path, special.entry);
            Outcome outcome;
            const auto pipe = special.entry == SpecialEntry::named_pipe ? path : fs::path();
            EXPECT_TRUE(testing::returns_promptly([&] { outcome = reader.read(*this); }, pipe));
            EXPECT_TRUE(outcome.refused) << outcome.text;
            if (reader.says_what_it_found) {
                const bool ours = outcome.text.find("not a regular file") != std::string::npos;
                // A refused link may name where it was met.
                EXPECT_TRUE(ours || outcome.text == kSymbolicLinkInPath ||
                            outcome.text == std::string(kSymbolicLinkInPath) + ": " + path.string())
                    << outcome.text;
            }
            // The next reader finds an intact root again.
            fs::remove_all(path);
            SetUp();
        }
    }
}

}  // namespace
}  // namespace vorlen
