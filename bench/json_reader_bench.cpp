// Reading a release-sized document: 100,000 file records, each with a
// chunk list, straight into records; and skipping the same document as an
// unknown value.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/json_reader.h"

namespace vorlen {
namespace {

enum class Encoding { raw, zstd };

// Mirrors one chunk object, and piece_record maps all five fields.
struct Piece {
    std::string sha256;
    std::uint64_t size = 0;
    Encoding encoding = Encoding::raw;
    std::string download_sha256;
    std::uint64_t download_size = 0;
};

struct File {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    bool executable = false;
    std::vector<Piece> chunks;
};

// Refusing unknown keys makes any key not named here fail the read, so release_document may use
// only these names. "encoding" is read through an Enumeration from the texts "raw" and "zstd".
json::Record<Piece> piece_record() {
    return json::Record<Piece>("Chunk", json::UnknownKeys::refuse)
        .field("sha256", &Piece::sha256)
        .field("size", &Piece::size)
        .field("encoding", &Piece::encoding,
               json::Enumeration<Encoding>({{"raw", Encoding::raw}, {"zstd", Encoding::zstd}}))
        .field("downloadSha256", &Piece::download_sha256)
        .field("downloadSize", &Piece::download_size);
}

// The chunks array is read with json::list over piece_record, so each file object nests its own
// chunk records.
json::Record<File> file_record() {
    return json::Record<File>("GameFile", json::UnknownKeys::refuse)
        .field("path", &File::path)
        .field("size", &File::size)
        .field("sha256", &File::sha256)
        .field("executable", &File::executable)
        .field("chunks", &File::chunks, json::list(piece_record()));
}

// Builds a JSON array of `files` objects, each with one zstd chunk. Every digest is 64 'e'
// characters and only the path varies, e.g. i = 3 gives "data/part-3.bin".
std::string release_document(int files) {
    const std::string digest(64, 'e');
    std::string doc = "[";
    for (int i = 0; i < files; ++i) {
        if (i > 0) doc += ',';
        doc += R"({"path":"data/part-)" + std::to_string(i) + R"(.bin","size":2097152,"sha256":")" + digest +
               R"(","executable":false,"chunks":[{"sha256":")" + digest +
               R"(","size":2097152,"encoding":"zstd","downloadSha256":")" + digest + R"(","downloadSize":1048576}]})";
    }
    // With files = 0 the result is "[]".
    return doc + "]";
}

// The document and the reader are built once, outside the timed loop; each iteration parses the
// whole text into File records.
void BM_ReadRecords(benchmark::State& state) {
    const std::string doc = release_document(static_cast<int>(state.range(0)));
    const auto reader = json::list(file_record());
    for (auto _ : state) {
        auto files = json::read(doc, reader);
        // A failed read stops the benchmark with the reader's own error text rather than timing a
        // failure.
        if (!files.ok()) state.SkipWithError(files.error().text().c_str());
        benchmark::DoNotOptimize(files);
    }
    // Throughput is iterations times the document length, so the rate measures input bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
// Arg sets state.range(0), the number of file records.
BENCHMARK(BM_ReadRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reads the same text with json::Skip, so the gap to BM_ReadRecords is the cost of filling
// records.
void BM_SkipValue(benchmark::State& state) {
    const std::string doc = release_document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto skipped = json::read(doc, json::Skip{});
        if (!skipped.ok()) state.SkipWithError(skipped.error().text().c_str());
        benchmark::DoNotOptimize(skipped);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_SkipValue)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlen
