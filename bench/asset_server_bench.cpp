// Serving the embedded page: every request decodes its file's Brotli stream
// again, so the cost per request grows with the file. Measured for the page
// document and for the largest file of the table this program embeds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "context/asset_server.h"

namespace vorlen::context {
namespace {

void serve(benchmark::State& state, const std::string& path) {
    const EmbeddedAssetTable table = builtin_asset_table();
    const SecuritySettings security = builtin_security_settings();
    const std::string uri = std::string(kAppOrigin) + path;
    std::size_t bytes = 0;
    for (auto _ : state) {
        AssetResponse response = serve_asset(table, security, uri);
        bytes += response.body.size();
        benchmark::DoNotOptimize(response.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel(path);
}

void BM_ServePageDocument(benchmark::State& state) { serve(state, "/"); }
BENCHMARK(BM_ServePageDocument);

void BM_ServeLargestFile(benchmark::State& state) {
    const EmbeddedAssetTable table = builtin_asset_table();
    auto largest = std::max_element(table.iter().begin(), table.iter().end(),
                                    [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.size < b.size; });
    serve(state, std::string(largest->path));
}
BENCHMARK(BM_ServeLargestFile);

}  // namespace
}  // namespace vorlen::context
