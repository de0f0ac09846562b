#pragma once

// The platform key of this build: the operating system and the processor
// architecture joined by "-". Releases are published per key, and the
// configuration names the game's executable per key.

#include <string_view>

namespace vorlen {

#if defined(__linux__) && defined(__x86_64__)
inline constexpr std::string_view kBuildPlatformKey = "linux-x86_64";
#elif defined(_WIN32) && (defined(_M_X64) || defined(__x86_64__))
inline constexpr std::string_view kBuildPlatformKey = "windows-x86_64";
#else
#error "No platform key for this compile target"
#endif

}  // namespace vorlen
