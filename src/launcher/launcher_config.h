#pragma once

// The launcher configuration: one JSON document compiled into the program
// (builtin_launcher_config()) that ties the launcher to its game. The back
// end reads from it the records of config/launcher_config.h and those
// below; the display keys are the page's and are passed over. `Location`
// is the game-folder preference file, read by the same rules.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json_reader.h"
#include "config/launcher_config.h"

namespace vorlen {

struct NewsConfig {
    std::optional<std::string> feed_url;
};

enum class LinkKey { shop, website, discord };

// The game links: no table at all when the document has none, otherwise
// the configured address (or null) per link.
struct GameLinks {
    std::optional<std::map<LinkKey, std::optional<std::string>>> table;
};

// Content of `library-location.json`: the chosen game root.
struct Location {
    std::string path;
};

// The document's readers. Each error is the JSON reader's text with its
// position; none adds a sentence of its own.
Expected<LauncherConfig> read_launcher_config(std::string_view document);
Expected<GameLinks> read_game_links(std::string_view document);
Expected<std::optional<NewsConfig>> read_news_config(std::string_view document);
Expected<Location> read_location(std::string_view bytes);

// LinkKey as JSON: exactly "shop", "website" or "discord".
json::Enumeration<LinkKey> link_key_reader();
std::string_view link_key_name(LinkKey key);
// A link name from a command argument; any other text fails with the
// reader's unknown-variant message.
Expected<LinkKey> visit_link_key(std::string_view name);

}  // namespace vorlen
