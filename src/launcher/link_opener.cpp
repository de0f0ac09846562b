#include "launcher/link_opener.h"

#include <thread>

#include "platform/detached_process.h"

namespace vorlen {

Expected<void> SystemLinkOpener::open(const std::string& url) {
    auto pid = platform::spawn_detached("/usr/bin/xdg-open", {url}, "/");
    if (!pid) return std::move(pid).error().with_context("Failed to open the link with the system.");
    // xdg-open ends as soon as it has handed the address over; reaping it
    // keeps no zombie behind.
    std::thread([child = *pid] { platform::wait_for_exit(child); }).detach();
    return {};
}

}  // namespace vorlen
