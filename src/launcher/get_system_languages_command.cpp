/*
 * Answers with the user's preferred interface languages, read from the injected environment when
 * the services carry one, otherwise from this process's own.
 */
#include "launcher/commands.h"
#include "platform/ui_languages.h"

namespace vorlen {

void get_system_languages_command(CommandCall call, const CommandServices& services) {
    const auto environment = services.environment ? services.environment : platform::process_environment();
    call.reply.resolve(platform::preferred_ui_languages(environment));
}

}  // namespace vorlen
