#pragma once

// Builds every game file of a release in a staging folder: up to eight
// worker threads obtain the release's distinct chunks (local copies first,
// then the network) while the calling thread writes the files in manifest
// order, checks each file's digest, flushes it and reports progress.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/event_sink.h"
#include "common/expected.h"
#include "engine/chunk_transfer.h"
#include "engine/engine_context.h"
#include "engine/release_records.h"
#include "engine/root_folder.h"
#include "engine/shared_file_check.h"

namespace vorlen {

inline constexpr std::string_view kCannotStartWorker = "Cannot start a game download worker.";
inline constexpr std::string_view kThreeAttemptsFailed =
    "Could not download a verified game chunk after three attempts. Check your connection, disk space, or "
    "security software and resume.";
inline constexpr std::string_view kWorkerStopped = "A game download worker stopped unexpectedly.";
inline constexpr std::string_view kNoPendingChunk = "No pending game chunk.";
inline constexpr std::string_view kReusedChunkChanged =
    "A reused game chunk changed during installation. Resume to verify it again.";
// Followed by the file's manifest path.
inline constexpr std::string_view kFileVerificationFailed = "File verification failed: ";

inline constexpr unsigned kMaxDownloadWorkers = 8;
inline constexpr std::string_view kWorkerNamePrefix = "game-download-";

// The distinct chunks by sha256, in order of first occurrence over the files
// and their chunks. Points into `files`.
std::vector<const Chunk*> unique_chunks(const std::vector<GameFile>& files);

struct AssemblyCounters {
    std::uint64_t completed = 0;               // bytes written to game files
    std::atomic<std::uint64_t> downloaded{0};  // bytes received from the network
    std::uint64_t reused = 0;                  // bytes written from local copies
};

// Runs on a worker before it obtains pending chunk `index`. Tests use it to
// see which thread handles which chunk and to make a worker fail.
using WorkerProbe = std::function<void(unsigned worker, std::size_t index)>;

// Writes every file of `manifest` below `staging_game` (which exists, with
// the manifest's directories), through `root`, the job's one descriptor of
// the game root, which every thread of the assembly uses: the root is never
// opened again by path, so a root replaced by another folder meanwhile gets
// nothing. `pending` is unique_chunks of the manifest;
// `seen` starts empty; `last_emission` is set by the caller just before the
// call. Files flagged executable get mode 0755, others 0644. Files that
// share their bytes with another name (the chunk store's file, an installed
// file) are hashed once everything is written and flushed, and rebuilt when
// they no longer match; `check_probe` runs before each block that check
// reads. Whatever the outcome, every worker has ended when this returns.
Expected<void> assemble_game_files(const EngineContext& context, const RootFolder& root,
                                   const std::vector<const Chunk*>& pending, const LocalChunkMap& local,
                                   const Manifest& manifest, const std::filesystem::path& staging_game,
                                   EventSink& events, std::unordered_set<std::string>& seen,
                                   std::chrono::steady_clock::time_point& last_emission, AssemblyCounters& counters,
                                   const WorkerProbe& probe = {}, const CheckProbe& check_probe = {});

}  // namespace vorlen
