#pragma once

// A loopback HTTPS server for tests: serves a folder (typically a release
// folder made by make-release) on 127.0.0.1 with byte ranges, records every
// request, and misbehaves on request in the ways a real release server or
// network can (wrong ranges, short or long bodies, stalls, errors, redirects,
// slow links). Its certificate authority is made when the server starts and
// lives only in a temporary folder; clients trust it through ca_file().

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vorlen::testing {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::steady_clock::time_point time;
    // Body bytes handed to the connection so far, counted before each write,
    // so a client never has more of them than this says.
    std::uint64_t body_bytes = 0;

    // The first header of that name (any case), or nothing.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// How to answer one request. A default Fault serves the file normally.
struct Fault {
    // Applies only to requests whose path starts with this ("" = any).
    std::string path_prefix{};
    // Answer this status with a short text body instead of the file.
    std::optional<int> status{};
    // Location header (with a 3xx status).
    std::optional<std::string> location{};
    // Serve these bytes in place of the file (ranges apply to them).
    std::optional<std::string> body{};
    // Answer 200 with the whole body even to a Range request.
    bool ignore_range = false;
    // Replace the Content-Range value; an empty text leaves the header out.
    std::optional<std::string> content_range{};
    // Close the connection after this many body bytes (a short body).
    std::optional<std::uint64_t> close_after{};
    // Send this many bytes beyond the body, announced in Content-Length.
    std::uint64_t extra_bytes = 0;
    // Announce no length: the body ends when the server hangs up.
    bool omit_content_length = false;
    // Wait this long before sending anything.
    std::chrono::milliseconds stall_before_head{0};
    // After this many body bytes, wait stall_for (or until end_stalls) before
    // going on.
    std::optional<std::uint64_t> stall_after{};
    std::chrono::milliseconds stall_for{0};
    // Send the body at this many bytes a second (0 = as fast as possible).
    std::uint64_t bytes_per_second = 0;
};

class HttpsTestServer {
public:
    // Starts serving `root` at once; throws std::runtime_error when the
    // server cannot start (a test set-up failure). Port 0 takes any free
    // port; a fixed one is for programs built to reach a known address.
    explicit HttpsTestServer(std::filesystem::path root, std::uint16_t port = 0);
    ~HttpsTestServer();

    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // "https://127.0.0.1:PORT/"
    [[nodiscard]] std::string base_url() const;
    [[nodiscard]] std::uint16_t port() const { return port_; }
    // PEM file of the certificate authority that signed the server's
    // certificate.
    [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

    // Queues a fault for the next matching request only.
    void add_fault(Fault fault);
    // A fault for every matching request from now on (after queued ones).
    void set_standing_fault(Fault fault);
    void clear_faults();

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    // Connections accepted so far (to see connection reuse).
    [[nodiscard]] std::size_t connection_count() const;
    [[nodiscard]] std::size_t request_count(std::string_view path_prefix = "") const;
    void clear_requests();
    // Body bytes handed out so far to the recorded requests with this prefix.
    [[nodiscard]] std::uint64_t body_bytes_sent(std::string_view path_prefix = "") const;

    // Ends the stalls under way now; later ones stall as usual.
    void end_stalls();

    // Stops accepting, ends every connection and joins every thread.
    void stop();

private:
    struct Tls;
    void accept_loop();
    void serve_connection(int fd);
    Fault take_fault(std::string_view path);
    bool sleep_unless_stopped(std::chrono::milliseconds duration);
    // A stall: false when the server stops, true when it ends or is ended.
    bool stall(std::chrono::milliseconds duration);
    void add_body_bytes(std::uint64_t serial, std::uint64_t bytes);

    std::filesystem::path root_;
    std::filesystem::path temp_dir_;
    std::filesystem::path ca_file_;
    std::unique_ptr<Tls> tls_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    std::deque<Fault> queued_faults_;
    std::vector<Fault> standing_faults_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::uint64_t> request_serials_;  // beside requests_, to find one again
    std::uint64_t next_serial_ = 0;
    std::uint64_t stall_generation_ = 0;
    std::vector<int> open_fds_;
    std::size_t connections_accepted_ = 0;
    std::vector<std::thread> connection_threads_;
    std::thread accept_thread_;
};

}  // namespace vorlen::testing
