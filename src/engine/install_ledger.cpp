/*
 * Turns what the assembly reports into the page's "completed" and "reused" figures: plain counters
 * grow through the calls below, and completed_figure blends them with the earlier run's kept and
 * checked bytes into a figure that never falls.
 */
#include "engine/install_ledger.h"

#include <algorithm>

namespace vorlen {

void InstallLedger::reuse_withdrawn(std::uint64_t bytes) { reused_ -= std::min(reused_, bytes); }

void InstallLedger::copies(std::uint64_t copied, std::uint64_t linked) {
    // Totals only grow; a copy counts as written and reused, a link as
    // reused only, until the final check has found it intact.
    reused_ += (copied - std::min(copied, copied_)) + (linked - std::min(linked, linked_));
    // Repeated totals add nothing to reuse; e.g. copied 100 then 150 adds only 50.
    copied_ = std::max(copied_, copied);
    linked_ = std::max(linked_, linked);
}

std::uint64_t InstallLedger::found_by_any_check() const { return std::max(found_.load(), start_.checked_before); }

// Short of every file in place, the figure stays one byte below the total; e.g. total 1000, placed
// 300, earlier check 200 less this check's 50, obtained 100 plus kept 50 less taken 100 gives
// 300+150+50 = 500.
std::uint64_t InstallLedger::completed_figure(std::uint64_t obtained) {
    const std::uint64_t placed = completed();
    const std::uint64_t total = start_.total;
    std::uint64_t figure = 0;
    if (placed >= total && all_in_place_) {
        figure = placed;
    } else {
        const std::uint64_t found = found_.load();
        const std::uint64_t found_before = start_.checked_before - std::min(start_.checked_before, found);
        const std::uint64_t have = obtained + start_.kept;
        const std::uint64_t ahead = have - std::min(have, taken_);
        figure = std::min(placed + found_before + ahead, total - std::min<std::uint64_t>(total, 1));
    }
    shown_ = std::max(shown_, figure);
    return shown_;
}

}  // namespace vorlen
