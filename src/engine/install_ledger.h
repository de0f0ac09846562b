#pragma once

// How far an install job has come, in the figures its "install-progress"
// reports give the page: "completed", the bytes of the game done, and
// "reused", the bytes taken from local copies instead of the network. The
// assembly tells the ledger what happens; the ledger alone decides what
// that makes.
//
// Done is:
// - a chunk written into a game file, wherever its bytes came from;
// - a file copied from an installed one and verified whole;
// - a file that is a second name of an installed file, once the final
//   check has found it intact (its bytes are read only then, and that
//   check is most of an update's work); a second name of the chunk store's
//   file counts at once, as its bytes were verified when they came;
// - ahead of the writer, each chunk exactly once: those the fetchers have
//   obtained or are downloading (in proportion), and those an earlier run
//   of the job kept (see kept_chunks.h), until they are written;
// - what the final check of an earlier run of the same job had found
//   intact before a pause ended it, until this run's check has found as
//   much: a pause never takes back what the page was shown as done.
// The figure never goes back, and reaches the total only once every file
// is in place and checked.

#include <atomic>
#include <cstdint>

namespace vorlen {

class InstallLedger {
public:
    struct Start {
        std::uint64_t total = 0;           // the release's total bytes
        std::uint64_t kept = 0;            // bytes of chunks an earlier run kept
        std::uint64_t checked_before = 0;  // bytes an earlier run's final check found intact
    };

    explicit InstallLedger(Start start) : start_(start) {}
    InstallLedger(const InstallLedger&) = delete;
    InstallLedger& operator=(const InstallLedger&) = delete;

    // A chunk's bytes written into a game file, or a second name of a chunk
    // store file made.
    void written(std::uint64_t bytes) { written_ += bytes; }
    // Bytes taken from a local copy instead of the network.
    void reused(std::uint64_t bytes) { reused_ += bytes; }
    // A linked file the final check found changed: it is written anew from
    // what is at hand, so its earlier reuse no longer holds.
    void reuse_withdrawn(std::uint64_t bytes);
    // A fetched chunk handed over to be written: no longer ahead.
    void taken(std::uint64_t bytes) { taken_ += bytes; }
    // The copier's totals so far: bytes of the files copied and verified,
    // and of the files linked to installed ones.
    void copies(std::uint64_t copied, std::uint64_t linked);

    // Where the final check's threads add each linked file found intact.
    std::atomic<std::uint64_t>& found_intact() { return found_; }
    // Every file is in place and checked: the figure may be full.
    void all_in_place() { all_in_place_ = true; }

    // The "completed" figure to report, given the bytes of the chunks the
    // fetchers have obtained so far (what is under way in part), kept ones
    // aside. Never below the last one.
    std::uint64_t completed_figure(std::uint64_t obtained);
    [[nodiscard]] std::uint64_t last_figure() const { return shown_; }

    // Bytes done for good: written, copied and found intact by this run.
    [[nodiscard]] std::uint64_t completed() const { return written_ + copied_ + found_.load(); }
    [[nodiscard]] std::uint64_t reused_bytes() const { return reused_; }
    // What a final check, this run's or an earlier run's, has found intact
    // so far: what a pause leaves for the next run.
    [[nodiscard]] std::uint64_t found_by_any_check() const;
    // What this run's own check has found intact.
    [[nodiscard]] std::uint64_t found_by_this_check() const { return found_.load(); }

private:
    const Start start_;
    std::uint64_t written_ = 0;
    std::uint64_t copied_ = 0;
    std::uint64_t linked_ = 0;
    std::uint64_t reused_ = 0;
    std::uint64_t taken_ = 0;
    std::atomic<std::uint64_t> found_{0};  // the only member another thread touches
    bool all_in_place_ = false;
    std::uint64_t shown_ = 0;
};

}  // namespace vorlen
