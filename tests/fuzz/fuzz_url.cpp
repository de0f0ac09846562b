// The URL parser: an address alone, and a reference against a base (the
// input's two parts, split at the first zero byte). A parsed URL's text reads
// back as the same text.

#include "common/url.h"
#include "fuzz/fuzz_check.h"

namespace {

void require_stable(const vorlen::Url& url) {
    const std::string href = url.href();
    auto again = vorlen::parse_url(href);
    vorlen::fuzz::require(again.ok() && again->href() == href, "a serialised URL parses to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlen;
    std::string_view rest = fuzz::as_text(data, size);
    if (auto whole = parse_url(rest); whole.ok()) require_stable(*whole);

    const std::string_view base_text = fuzz::take_part(rest);
    auto base = parse_url(base_text);
    if (!base.ok()) return 0;
    if (auto joined = parse_url(rest, &*base); joined.ok()) require_stable(*joined);
    return 0;
}
