#pragma once

// The user's preferred interface languages as tags such as "en-US", most
// preferred first. LANGUAGE (a colon-separated list) comes first; without
// it, the first of LC_ALL, LC_MESSAGES and LANG that is set. The codeset and
// modifier are dropped ("de_AT.UTF-8@euro" is "de-AT"); the C and POSIX
// locales name no language.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace vorlen::platform {

// One locale name as a language tag; none for C, POSIX or an empty name.
std::optional<std::string> locale_to_language_tag(std::string_view locale);

// Possibly empty; never fails.
std::vector<std::string> preferred_ui_languages(const EnvironmentLookup& env);

}  // namespace vorlen::platform
