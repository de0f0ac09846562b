#pragma once

// Hands an https address to the desktop's default handler (normally the
// browser). Behind an interface so tests record the addresses instead of
// opening a browser.

#include <string>

#include "common/expected.h"

namespace vorlen {

class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // `url` has been validated; it is passed on as one argument, never
    // through a shell.
    virtual Expected<void> open(const std::string& url) = 0;
};

// Starts xdg-open with the address as its only argument, detached, and
// reaps it on a thread of its own.
class SystemLinkOpener final : public LinkOpener {
public:
    Expected<void> open(const std::string& url) override;
};

}  // namespace vorlen
