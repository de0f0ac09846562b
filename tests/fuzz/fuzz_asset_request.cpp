// The address the web view asks the asset server for, served from a small
// table: every answer is a page, a file or the 500 of a table without a page.

#include "context/asset_server.h"
#include "context/asset_table_fixture.h"
#include "fuzz/fuzz_check.h"

namespace {

using vorlen::context::testing::AssetTableFixture;

const AssetTableFixture& files() {
    static const AssetTableFixture table({
        {"/index.html", "<!doctype html><script src=\"/assets/index-Ab.js\"></script>"},
        {"/assets/index-Ab.js", "console.log(1)"},
        {"/assets/logo-Zz.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/\xC3\xBC"
         "ber.txt",
         "umlaut"},
    });
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlen::context;
    static const SecuritySettings security{"default-src 'self'", true};
    const AssetResponse response = serve_asset(files().table(), security, vorlen::fuzz::as_text(data, size));
    vorlen::fuzz::require(response.status == 200 && !response.body.empty(), "every address is served");
    return 0;
}
