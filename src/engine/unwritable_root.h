#pragma once

// A game folder that is there but may not be written: on a drive mounted
// read-only (a Windows partition seen from Linux often is), or one whose
// owner or mode changed since the game was installed. Its files can still be
// read; what needs to write says so, naming the folder.

#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace vorlen {

inline constexpr std::string_view kFolderNotWritable =
    "The game folder is not writable. Check its permissions or your security software.";

// True when the system refused a write for want of rights or because the
// file system is read-only.
bool is_write_refusal(const Error& error);

// A failure to prepare `root`. Where the folder is there and the system
// refused the write, kFolderNotWritable and the root go before it; any other
// failure (a root that cannot be made, a lock held elsewhere) is returned as
// it is.
Error name_unwritable_root(Error failure, const std::filesystem::path& root);

}  // namespace vorlen
