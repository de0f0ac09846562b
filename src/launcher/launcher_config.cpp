/*
 * Declares the JSON layouts of the launcher configuration and of the game-folder location file,
 * and reads documents with them. Each record is built once in a function-local static and returned
 * by value. Links and news are read from the same document through separate part records, so each
 * reader looks only at its own top-level key and passes over the rest.
 */
#include "launcher/launcher_config.h"

namespace vorlen {
namespace json_records {

json::Record<Launch> launch() {
    // Unknown keys are skipped, so display keys the page adds to a launch entry do not fail the
    // read.
    static const auto record = json::Record<Launch>("Launch", json::UnknownKeys::skip)
                                   .field("executable", &Launch::executable)
                                   .field("args", &Launch::args);
    return record;
}

json::Record<LauncherUpdate> launcher_update() {
    static const auto record = json::Record<LauncherUpdate>("LauncherUpdate", json::UnknownKeys::skip)
                                   .field("endpoint", &LauncherUpdate::endpoint)
                                   .field("publicKey", &LauncherUpdate::public_key);
    return record;
}

json::Record<LauncherConfig> launcher_config() {
    // platforms maps each platform key to a Launch record, which launch_arguments looks up.
    // launcherUpdate may be absent.
    static const auto record =
        json::Record<LauncherConfig>("LauncherConfig", json::UnknownKeys::skip)
            .field("id", &LauncherConfig::id)
            .field("channel", &LauncherConfig::channel)
            .field("releaseBaseUrl", &LauncherConfig::release_base_url)
            .field("publicKey", &LauncherConfig::public_key)
            .field("platforms", &LauncherConfig::platforms, json::map(launch()))
            .field("launcherUpdate", &LauncherConfig::launcher_update, json::optional(launcher_update()));
    return record;
}

json::Record<NewsConfig> news_config() {
    static const auto record =
        json::Record<NewsConfig>("NewsConfig", json::UnknownKeys::skip).field("feedUrl", &NewsConfig::feed_url);
    return record;
}

// The two parts of the document read on their own: every other top-level
// key is passed over.
struct LinksPart {
    std::optional<std::map<LinkKey, std::optional<std::string>>> links;
};
struct NewsPart {
    std::optional<NewsConfig> news;
};

// The links key may be absent, leaving no table, or present with any subset of shop, website and
// discord. Each of those maps to a string or null, and any other key name fails through
// link_key_reader.
json::Record<LinksPart> links_part() {
    static const auto record =
        json::Record<LinksPart>("LinksPart", json::UnknownKeys::skip)
            .field("links", &LinksPart::links,
                   json::optional(json::map_by(link_key_reader(), json::optional(json::String{}))));
    return record;
}

json::Record<NewsPart> news_part() {
    static const auto record = json::Record<NewsPart>("NewsPart", json::UnknownKeys::skip)
                                   .field("news", &NewsPart::news, json::optional(news_config()));
    return record;
}

json::Record<Location> location() {
    // Location alone refuses unknown keys, so a preference file with any key besides path fails to
    // read.
    static const auto record =
        json::Record<Location>("Location", json::UnknownKeys::refuse).field("path", &Location::path);
    return record;
}

}  // namespace json_records

Expected<LauncherConfig> read_launcher_config(std::string_view document) {
    return json::read(document, json_records::launcher_config());
}

Expected<GameLinks> read_game_links(std::string_view document) {
    VORLEN_TRY_ASSIGN(part, json::read(document, json_records::links_part()));
    return GameLinks{std::move(part.links)};
}

Expected<std::optional<NewsConfig>> read_news_config(std::string_view document) {
    VORLEN_TRY_ASSIGN(part, json::read(document, json_records::news_part()));
    return std::move(part.news);
}

Expected<Location> read_location(std::string_view bytes) { return json::read(bytes, json_records::location()); }

json::Enumeration<LinkKey> link_key_reader() {
    static const json::Enumeration<LinkKey> reader(
        {{"shop", LinkKey::shop}, {"website", LinkKey::website}, {"discord", LinkKey::discord}});
    return reader;
}

std::string_view link_key_name(LinkKey key) {
    switch (key) {
        case LinkKey::shop: return "shop";
        case LinkKey::website: return "website";
        case LinkKey::discord: return "discord";
    }
    // Reached only for a value outside the three enumerators, which gives an empty name.
    return "";
}

Expected<LinkKey> visit_link_key(std::string_view name) {
    const auto reader = link_key_reader();
    // The lookup uses the same static reader as JSON parsing, so command arguments and the
    // configuration accept the same three names.
    if (auto key = reader.find(name)) return *key;
    return Error(reader.unknown_variant(name));
}

}  // namespace vorlen
