#pragma once

// The window thread is the process's first thread: it initialises GTK and
// runs the event loop. GObjects, GLib-counted values, GTK, WebKit and
// JavaScriptCore are used there alone; WebKit's script objects in particular
// are not thread-safe, and a reference dropped elsewhere can finalize one
// while the window thread is inside the same virtual machine.

namespace vorlen::shell {

[[nodiscard]] bool on_window_thread();

// Aborts with a message naming `what`, the reference that was misused.
[[noreturn]] void report_off_window_thread(const char* what);

// Debug builds: aborts with a message naming `what` when called off the
// window thread. Release builds: nothing.
inline void require_window_thread([[maybe_unused]] const char* what) {
#ifndef NDEBUG
    if (!on_window_thread()) report_off_window_thread(what);
#endif
}

}  // namespace vorlen::shell
