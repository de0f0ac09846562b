#pragma once

// The native folder picker as the launcher's code asks for it, without
// knowing the window toolkit behind it.

#include <filesystem>
#include <optional>
#include <string>

#include "common/expected.h"

namespace vorlen {

class FolderPicker {
public:
    virtual ~FolderPicker() = default;

    // Shows the picker with `title`, owned by the window "main" when it is
    // there, and blocks the calling thread until the player chooses or
    // cancels. Never call it on the window thread, which must stay free to
    // run the picker. It opens showing `start_folder`, or the home folder
    // when that is no folder. Nothing means cancelled; an error means the
    // chosen entry has no file-system path.
    virtual Expected<std::optional<std::filesystem::path>> pick_folder(const std::string& title,
                                                                       const std::filesystem::path& start_folder) = 0;
};

}  // namespace vorlen
