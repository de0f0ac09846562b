/*
 * Turns POSIX locale settings into language tags, most preferred first. preferred_ui_languages
 * reads LANGUAGE as a colon-separated list and otherwise the first set of LC_ALL, LC_MESSAGES and
 * LANG. Each name passes through locale_to_language_tag, and the shared add helper drops names
 * that give no tag and tags already seen.
 */
#include "platform/ui_languages.h"

#include <algorithm>

namespace vorlen::platform {

std::optional<std::string> locale_to_language_tag(std::string_view locale) {
    // The modifier is cut before the codeset, so "de_AT.UTF-8@euro" becomes "de_AT.UTF-8" and then
    // "de_AT".
    locale = locale.substr(0, locale.find('@'));
    locale = locale.substr(0, locale.find('.'));
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

std::vector<std::string> preferred_ui_languages(const EnvironmentLookup& env) {
    std::vector<std::string> tags;
    auto add = [&tags](std::string_view locale) {
        auto tag = locale_to_language_tag(locale);
        if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(*tag);
    };

    if (auto list = env("LANGUAGE"); list && !list->empty()) {
        std::string_view rest = *list;
        while (true) {
            auto colon = rest.find(':');
            add(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        // A LANGUAGE made only of C, POSIX or empty items yields no tag, so the locale variables
        // are still consulted.
        if (!tags.empty()) return tags;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = env(name);
        if (!value || value->empty()) continue;
        // The first variable that is set decides, as it does for the
        // locale itself; C there means no preference.
        add(*value);
        break;
    }
    return tags;
}

}  // namespace vorlen::platform
