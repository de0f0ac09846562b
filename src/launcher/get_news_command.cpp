/*
 * Answers the page's request for the news feed. The feed address, if the managed state has a news
 * section, is copied into a task that run_blocking runs, so the network wait stays off the calling
 * thread. The answer is the feed as JSON, or null when there is none.
 */
#include "launcher/commands.h"
#include "launcher/news_feed.h"

namespace vorlen {

void get_news_command(CommandCall call, const CommandServices& services) {
    auto managed = read_managed_state(call, services, "source");
    if (!managed) return call.reply.reject(managed.error().text());

    std::optional<std::string> feed_url;
    if ((*managed)->news) feed_url = (*managed)->news->feed_url;
    NewsClientOptions options;
    options.extra_ca_file = services.extra_ca_file;
    options.stop = services.closing;
    run_blocking(services, std::move(call.reply),
                 [feed_url = std::move(feed_url), options]() -> Expected<nlohmann::ordered_json> {
                     auto feed = fetch_news(feed_url, options);
                     // The page is told only what went wrong, not the
                     // transport's inner causes; nothing is journaled.
                     if (!feed) return Error(feed.error().message());
                     // No feed to show is answered with null rather than a failure.
                     if (!*feed) return nlohmann::ordered_json(nullptr);
                     return nlohmann::ordered_json(std::move(**feed));
                 });
}

}  // namespace vorlen
