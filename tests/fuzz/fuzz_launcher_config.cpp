// The launcher configuration document, through each of its readers.

#include "fuzz/fuzz_check.h"
#include "launcher/launcher_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = vorlen::fuzz::as_text(data, size);
    (void)vorlen::read_launcher_config(text);
    (void)vorlen::read_game_links(text);
    (void)vorlen::read_news_config(text);
    return 0;
}
