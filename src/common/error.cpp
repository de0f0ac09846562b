/*
 * Error keeps its entries outermost first, plus an optional errno. from_os builds a one-entry
 * error that carries the code. with_context puts a new entry in front and keeps os_code_, so the
 * OS code survives wrapping. text() joins the entries.
 */
#include "common/error.h"

#include <cerrno>
#include <cstring>

namespace vorlen {

Error::Error(std::string message) : entries_{std::move(message)} {}

Error Error::from_os(int code) {
    // strerror_r (GNU form) may return a static string rather than fill buf.
    char buf[256];
    const char* text = strerror_r(code, buf, sizeof buf);
    return Error({std::string(text) + " (os error " + std::to_string(code) + ")"}, code);
}

Error Error::from_errno() { return from_os(errno); }

Error Error::with_context(std::string outer) const& {
    Error copy = *this;
    return std::move(copy).with_context(std::move(outer));
}

// Moves the chain instead of copying it; the const& overload copies first and then calls this one.
Error Error::with_context(std::string outer) && {
    entries_.insert(entries_.begin(), std::move(outer));
    return Error(std::move(entries_), os_code_);
}

std::string Error::text() const {
    std::string out = entries_.front();
    for (std::size_t i = 1; i < entries_.size(); ++i) {
        out += ": ";
        out += entries_[i];
    }
    return out;
}

}  // namespace vorlen
