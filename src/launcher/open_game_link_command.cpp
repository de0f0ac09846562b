/*
 * Opens one of the configured game links for the page. It reads the call's app handle, the shared
 * "links" state and the "key" argument in turn, looks the key up to an address and hands that to
 * the opener. The first failure rejects the call with its error text alone; success resolves with
 * null.
 */
#include "launcher/commands.h"
#include "launcher/game_link.h"

namespace vorlen {
namespace {

Expected<LinkKey> read_link_key(const CommandCall& call) {
    return read_choice_argument(call.name, call.args, "key", link_key_reader());
}

}  // namespace

void open_game_link_command(CommandCall call, const CommandServices& services) {
    auto app = read_app_handle(call, services);
    if (!app) return call.reply.reject(app.error().text());
    auto managed = read_managed_state(call, services, "links");
    if (!managed) return call.reply.reject(managed.error().text());
    auto key = read_link_key(call);
    if (!key) return call.reply.reject(key.error().text());

    auto address = game_link_address((*managed)->links, *key);
    if (!address) return call.reply.reject(address.error().text());
    // The opener is checked only after the address is found, so a bad key is reported even where
    // no opener exists.
    if (!services.opener) return call.reply.reject(std::string(kCommandNotAvailable));
    auto opened = services.opener->open(*address);
    if (!opened) return call.reply.reject(opened.error().text());
    call.reply.resolve(nullptr);
}

}  // namespace vorlen
