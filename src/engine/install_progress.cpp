/*
 * Builds the "install-progress" payload as JSON and hands it to the event sink, turning
 * serialization failures into errors; the quiet variant swallows every failure so a report never
 * stops the job.
 */
#include "engine/install_progress.h"

#include <exception>

#include <nlohmann/json.hpp>

namespace vorlen {

InstallProgress checking_progress() {
    InstallProgress progress;
    progress.phase = kPhaseChecking;
    progress.message = kCheckingMessage;
    return progress;
}

std::string serialize_install_progress(const InstallProgress& progress) {
    // ordered_json keeps insertion order, so the keys come out in exactly this order.
    nlohmann::ordered_json payload;
    payload["phase"] = progress.phase;
    payload["completed"] = progress.completed;
    payload["total"] = progress.total;
    payload["downloaded"] = progress.downloaded;
    payload["reused"] = progress.reused;
    payload["message"] = progress.message;
    // Invalid UTF-8 in a text becomes U+FFFD instead of failing the event.
    return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Expected<void> emit_install_progress(EventSink& sink, InstallProgress progress) {
    std::string payload;
    try {
        payload = serialize_install_progress(progress);
    } catch (const std::exception& e) {
        return Error(e.what());
    }
    return sink.emit(kInstallProgressEvent, std::move(payload));
}

// Catches even non-standard throws from the sink, beyond the errors emit_install_progress already
// returns.
void emit_progress_quietly(EventSink& sink, InstallProgress progress) {
    try {
        (void)emit_install_progress(sink, std::move(progress));
    } catch (...) {
        // Whatever the sink does, the work goes on.
    }
}

}  // namespace vorlen
