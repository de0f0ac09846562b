// make-release: makes Ed25519 key pairs and builds signed game releases that
// a plain HTTPS file server can serve to the launcher.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "make-release/release_builder.h"

namespace {

using namespace vorlen;
using namespace vorlen::release_builder;

// Printed to standard error, with exit status 2, when the first argument is neither keygen nor
// build.
constexpr std::string_view kUsage =
    "usage:\n"
    "  make-release keygen --private FILE\n"
    "  make-release build --input DIR --out DIR --private FILE --game-id ID --channel CH\n"
    "                     --platform KEY --version V --sequence N [--notes TEXT]\n"
    "                     [--chunk-size BYTES] [--zstd-level L] [--threads N]\n";

// "--name value" pairs; every option takes a value and may be given once.
Expected<std::map<std::string, std::string>> parse_options(int argc, char** argv, int first,
                                                           const std::vector<std::string_view>& known) {
    std::map<std::string, std::string> options;
    // Walks name/value pairs from argv[first] and stores keys without "--"; e.g. "--input in
    // --out" fails on --out, which has no value, and values are taken verbatim even when empty or
    // starting with "--".
    for (int i = first; i < argc; i += 2) {
        const std::string_view name = argv[i];
        if (!name.starts_with("--") || std::find(known.begin(), known.end(), name.substr(2)) == known.end())
            return Error("Unknown option " + std::string(name) + ".");
        if (i + 1 >= argc) return Error("The option " + std::string(name) + " needs a value.");
        // emplace leaves an existing key untouched and reports false, which marks the repeat.
        if (!options.emplace(std::string(name.substr(2)), argv[i + 1]).second)
            return Error("The option " + std::string(name) + " is given twice.");
    }
    return options;
}

// Returns a copy of the value; an absent option gives an error naming it.
Expected<std::string> required(const std::map<std::string, std::string>& options, const std::string& name) {
    const auto found = options.find(name);
    if (found == options.end()) return Error("The option --" + name + " is required.");
    return found->second;
}

template <typename Int>
Expected<Int> parse_number(const std::map<std::string, std::string>& options, const std::string& name, Int fallback) {
    const auto found = options.find(name);
    if (found == options.end()) return fallback;
    const std::string& text = found->second;
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects "12x" (end stops at x), "+5", "-1" for unsigned types (from_chars accepts neither
    // sign there), and values outside Int's range, which set an errc.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return Error("The option --" + name + " needs a whole number, not \"" + text + "\".");
    return value;
}

// Options start at argv[2]; the key is saved before its public half is printed on standard output,
// so a save failure prints nothing.
Expected<void> keygen(int argc, char** argv) {
    VORLEN_TRY_ASSIGN(options, parse_options(argc, argv, 2, {"private"}));
    VORLEN_TRY_ASSIGN(path, required(options, "private"));
    VORLEN_TRY_ASSIGN(key, SigningKey::generate());
    VORLEN_TRY(key.save(path));
    std::cout << key.public_key_hex() << '\n';
    return success();
}

Expected<void> build(int argc, char** argv) {
    VORLEN_TRY_ASSIGN(options, parse_options(argc, argv, 2,
                                             {"input", "out", "private", "game-id", "channel", "platform", "version",
                                              "sequence", "notes", "chunk-size", "zstd-level", "threads"}));
    BuildOptions build;
    VORLEN_TRY_ASSIGN(input, required(options, "input"));
    VORLEN_TRY_ASSIGN(out, required(options, "out"));
    VORLEN_TRY_ASSIGN(private_key, required(options, "private"));
    VORLEN_TRY_ASSIGN(game_id, required(options, "game-id"));
    VORLEN_TRY_ASSIGN(channel, required(options, "channel"));
    VORLEN_TRY_ASSIGN(platform, required(options, "platform"));
    VORLEN_TRY_ASSIGN(version, required(options, "version"));
    // parse_number would fall back to 0, so this call alone makes --sequence mandatory.
    VORLEN_TRY(required(options, "sequence"));
    VORLEN_TRY_ASSIGN(sequence, parse_number<std::uint64_t>(options, "sequence", 0));
    VORLEN_TRY_ASSIGN(chunk_size, parse_number<std::uint64_t>(options, "chunk-size", kDefaultChunkSize));
    VORLEN_TRY_ASSIGN(level, parse_number<int>(options, "zstd-level", kDefaultZstdLevel));
    // 0 leaves the thread count to build_release.
    VORLEN_TRY_ASSIGN(threads, parse_number<unsigned>(options, "threads", 0));
    build.input = input;
    build.out = out;
    build.identity = ReleaseIdentity{game_id, channel,  platform,
                                     version, sequence, options.count("notes") ? options.at("notes") : ""};
    build.chunk_size = chunk_size;
    build.zstd_level = level;
    build.threads = threads;

    // The key file is read only after every option has parsed.
    VORLEN_TRY_ASSIGN(key, SigningKey::load(private_key));
    VORLEN_TRY_ASSIGN(built, build_release(build, key));
    // Prints the path of the written latest.json.
    std::cout << built.latest.string() << '\n';
    return success();
}

}  // namespace

int main(int argc, char** argv) {
    // With no command the empty view falls to the usage branch.
    const std::string_view command = argc > 1 ? argv[1] : "";
    Expected<void> result = Error("Unknown command.");
    if (command == "keygen") {
        result = keygen(argc, argv);
    } else if (command == "build") {
        result = build(argc, argv);
    } else {
        std::cerr << kUsage;
        return 2;
    }
    if (!result) {
        // Errors are prefixed with the tool name and give exit status 1.
        std::cerr << "make-release: " << result.error().text() << '\n';
        return 1;
    }
    return 0;
}
