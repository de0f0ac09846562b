#pragma once

// What the launcher's code may ask of the running application, without
// knowing the window toolkit behind it. The launcher may keep the handle (it
// is shared) and use it from any thread for as long as it holds it: once the
// window is gone, requests and events are dropped.

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/event_sink.h"
#include "common/folder_picker.h"

namespace vorlen {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Ends the event loop and the process with `status` (0 after a game
    // launch or before a launcher update restarts it). Safe from any thread.
    virtual void request_exit(int status) = 0;

    // Pushes events to the page; valid as long as this handle is.
    virtual EventSink& events() = 0;

    // The settings the application context gives the plugin `name`, as the
    // plugin reads them when it is registered; null when it gives none.
    [[nodiscard]] virtual nlohmann::ordered_json plugin_settings(std::string_view name) const {
        (void)name;
        return nullptr;
    }

    // The native folder picker; null where there is no window to own it
    // (command-line tools, tests that need none).
    virtual FolderPicker* folder_picker() { return nullptr; }
};

}  // namespace vorlen
