// The build-time generator of the asset table: which files it takes and
// which policy hashes it finds in the page.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "asset_table_fixture.h"

namespace vorlen::context {
namespace {

namespace fs = std::filesystem;

// Builds the quoted 'sha256-<base64>' policy form. EVP_EncodeBlock writes 44 characters for the 32
// digest bytes and returns that count, which fits in the 64-byte buffer.
std::string policy_hash(std::string_view bytes) {
    auto digest = testing::sha256_of(bytes);
    unsigned char b64[64] = {};
    int n = EVP_EncodeBlock(b64, digest.data(), static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

class EmbedAssetsTool : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory. Inside it,
    // page/assets and page/sub hold the files the tests write.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vorlen-embed-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ / "page" / "assets");
        fs::create_directories(root_ / "page" / "sub");
    }
    // Removes the whole tree, including the generated output.
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& relative, const std::string& text) {
        // Binary mode writes the text byte for byte, so the hashes the tool computes match the
        // hashes of the literal strings.
        std::ofstream(root_ / "page" / relative, std::ios::binary) << text;
    }

    // Runs the tool; the generated text, or nothing when it failed.
    std::optional<std::string> run() {
        // SetUp creates no out directory, so the tool must create it itself.
        const fs::path output = root_ / "out" / "assets.cpp";
        // Paths are single-quoted for the shell and stderr is discarded. Any non-zero exit status
        // counts as failure.
        std::string command = std::string(VORLEN_BINARY_DIR) + "/embed-assets --input '" + (root_ / "page").string() +
                              "' --output '" + output.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return std::nullopt;
        std::ifstream in(output, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
};

TEST_F(EmbedAssetsTool, FindsExternalScriptsAndInlineBlocksOfEveryPage) {
    // The page mixes a commented-out script, a module script with a relative src and a query, an
    // upper-case SCRIPT tag, a style block and a script on another host. Only the local files and
    // the real blocks should yield hashes.
    write("index.html",
          "<!doctype html><html><head>"
          "<!-- <script>commented()</script> -->"
          "<script type=\"module\" crossorigin src=\"./assets/app.js?v=1\"></script>"
          "<SCRIPT>inline()</SCRIPT>"
          "<style>b{}</style>"
          "<script src=\"https://cdn.test/x.js\"></script>"
          "</head></html>");
    write("assets/app.js", "app()");
    write("assets/other.js", "other()");
    write("assets/unused.js", "unused()");
    // A single-quoted src with a parent-relative path must resolve to the same assets directory.
    write("sub/page.html", "<script src='../assets/other.js'></script>");

    auto text = run();
    ASSERT_TRUE(text);
    // Each asset path must appear as a string literal rooted at /.
    for (const char* path : {"\"/index.html\"", "\"/assets/app.js\"", "\"/assets/other.js\"", "\"/sub/page.html\""})
        EXPECT_NE(text->find(path), std::string::npos) << path;

    auto contains = [&](const std::string& needle) { return text->find(needle) != std::string::npos; };
    // The scripts the pages load are global; unused and foreign ones are not.
    EXPECT_TRUE(contains("{CspHashKind::script, \"" + policy_hash("app()") + "\"}"));
    EXPECT_TRUE(contains("{CspHashKind::script, \"" + policy_hash("other()") + "\"}"));
    EXPECT_FALSE(contains(policy_hash("unused()")));
    // Inline blocks belong to their page; a commented-out one is no block.
    EXPECT_TRUE(contains("{CspHashKind::script, \"" + policy_hash("inline()") + "\"}"));
    EXPECT_TRUE(contains("{CspHashKind::style, \"" + policy_hash("b{}") + "\"}"));
    EXPECT_FALSE(contains(policy_hash("commented()")));
}

TEST_F(EmbedAssetsTool, RefusesAPageThatLoadsAMissingScript) {
    // A src that resolves to no file makes the tool exit with failure, so run() gives nothing.
    write("index.html", "<script src=\"/assets/gone.js\"></script>");
    EXPECT_FALSE(run());
}

}  // namespace
}  // namespace vorlen::context
