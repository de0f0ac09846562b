/*
 * Tests how the development server address is parsed, and how it is used for the window's page
 * address, for building the app context and for matching origins. parse_dev_server fails on a
 * refused address. Otherwise it holds an optional server, which is empty for empty text.
 */
#include "context/dev_server.h"

#include <gtest/gtest.h>

#include "context/request_gate.h"

namespace vorlen::context {
namespace {

TEST(DevServer, OnlyPlainHttpOnTheLoopbackAddressIsAccepted) {
    struct Case {
        std::string_view text;
        std::string_view origin;  // "" for none; "!" for a refusal
    };
    const Case cases[] = {
        {"", ""},
        {"http://127.0.0.1:1420/", "http://127.0.0.1:1420"},
        {"http://localhost:1420", "http://localhost:1420"},
        {"http://[::1]:5173/page/", "http://[::1]:5173"},
        {"http://127.0.0.1:80/", "http://127.0.0.1"},
        {"https://127.0.0.1:1420/", "!"},
        {"http://192.168.1.20:1420/", "!"},
        {"http://127.0.0.1.evil.test:1420/", "!"},
        {"http://user@127.0.0.1:1420/", "!"},
        {"vorlen://localhost/", "!"},
        {"http://127.0.0.1:99999/", "!"},
        {"127.0.0.1:1420", "!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto server = parse_dev_server(c.text);
        if (c.origin == "!") {
            EXPECT_FALSE(server);
            continue;
        }
        // Any text that is not refused, even empty text, must give a value. That value holds a
        // server exactly when an origin is expected.
        ASSERT_TRUE(server) << server.error().text();
        EXPECT_EQ(server.value().has_value(), !c.origin.empty());
        if (server.value()) {
            EXPECT_EQ(origin_of(*server.value()), c.origin);
        }
    }
}

TEST(DevServer, TheWindowOpensTheServerOnlyWhenTheBuildNamesOne) {
    WindowConfig window;
    window.url = "index.html";
    // Without a server, the page comes from the app's own scheme with the window url appended.
    // With a server, the window url is dropped and the server's root is used.
    EXPECT_EQ(window_page_address(window, std::nullopt), "vorlen://localhost/index.html");
    auto server = parse_dev_server("http://127.0.0.1:1420");
    ASSERT_TRUE(server && server.value());
    EXPECT_EQ(window_page_address(window, server.value()), "http://127.0.0.1:1420/");

    // Only dev_server is changed on a copy of the built-in values. build_app_context then fails
    // with a message that names the refused address.
    BuiltinContextValues values = builtin_context_values();
    values.dev_server = "http://127.0.0.1:1420/";
    auto built = build_app_context(builtin_asset_table(), values);
    ASSERT_TRUE(built) << built.error().text();
    ASSERT_TRUE(built.value().dev_server);
    EXPECT_EQ(built.value().dev_server->href(), "http://127.0.0.1:1420/");

    values.dev_server = "http://example.test:1420/";
    auto refused = build_app_context(builtin_asset_table(), values);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "The page's development server must be an http address on the loopback address: "
              "http://example.test:1420/");
}

TEST(DevServer, AnOriginHoldsItsOwnAddressesAndNoLookAlike) {
    struct Case {
        std::string_view url;
        bool inside;
    };
    const std::string_view origin = "http://127.0.0.1:1420";
    // The origin must match exactly, followed only by nothing, a path, a query or a fragment. A
    // longer port, a host with a suffix, a missing port or another scheme all fall outside it.
    const Case cases[] = {
        {"http://127.0.0.1:1420", true},
        {"http://127.0.0.1:1420/", true},
        {"http://127.0.0.1:1420/index.html", true},
        {"http://127.0.0.1:1420?x", true},
        {"http://127.0.0.1:1420#x", true},
        {"http://127.0.0.1:14200/", false},
        {"http://127.0.0.1:1420.evil/", false},
        {"http://127.0.0.1/", false},
        {"https://127.0.0.1:1420/", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(lies_on_origin(c.url, origin), c.inside) << c.url;
    EXPECT_FALSE(lies_on_origin("http://127.0.0.1:1420/", "")) << "no server, no origin";
    // This build names no server: only our own origin is the page's.
    if (builtin_dev_server().empty()) {
        EXPECT_FALSE(is_app_origin("http://127.0.0.1:1420/"));
        EXPECT_TRUE(is_app_origin("vorlen://localhost/index.html"));
    }
}

}  // namespace
}  // namespace vorlen::context
