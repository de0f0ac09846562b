#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "window_session.h"

namespace vorlen::testing {
namespace {

// Beside the release server's port, which the end-to-end host takes +1 of.
constexpr std::uint16_t kInspectorHttpPort = VORLEN_WINDOW_TEST_PORT + 2;
constexpr std::uint16_t kInspectorPort = VORLEN_WINDOW_TEST_PORT + 3;

bool accepts_connections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string loopback(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// WebKit serves its remote inspector to whoever names an address in one of
// these variables (the first wins when both are set), and through it any
// script runs in the page, our interface's commands included. A launcher
// without developer tools must serve it for neither.
TEST(RemoteInspector, IsNotServedWithoutDeveloperTools) {
    struct Case {
        const char* variable;
        std::uint16_t port;
    } cases[] = {
        {"WEBKIT_INSPECTOR_HTTP_SERVER", kInspectorHttpPort},
        {"WEBKIT_INSPECTOR_SERVER", kInspectorPort},
    };
    WindowSession session;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        ASSERT_FALSE(accepts_connections(c.port)) << "something else already listens there";
        auto launcher = session.start("vorlen-launcher", {}, true, c.variable, {{c.variable, loopback(c.port)}});
        // WebKit starts the server with its first web context, so once the
        // page has loaded it would be listening.
        auto page = session.connect(launcher);

        EXPECT_FALSE(accepts_connections(c.port));
        page->eval("setTimeout(() => window.vorlenShell.window.close(), 50); return null;");
        EXPECT_EQ(launcher.process->wait(std::chrono::seconds(30)), 0);
    }
}

}  // namespace
}  // namespace vorlen::testing
