#include "support/https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vorlen::testing {
namespace {

// Caps the bytes buffered while waiting for the blank line that ends a request head; past it the
// connection is dropped.
constexpr std::size_t kMaxRequestHead = 64 * 1024;
// connection_threads_ is emptied only by stop(), so this caps the connections served over the
// server's life; later ones are closed at once.
constexpr std::size_t kMaxConnections = 256;

// Compares header names ignoring ASCII case; the casts to unsigned char keep tolower defined for
// bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs at both ends, and also a trailing carriage return.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Appends the text of the next error in OpenSSL's queue for this thread to the exception message.
[[noreturn]] void fail(const std::string& what) {
    char detail[256] = {};
    ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
    throw std::runtime_error("test HTTPS server: " + what + ": " + detail);
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* c) const { X509_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Generates an EC key on the P-256 curve.
Pkey make_key() {
    Pkey key(EVP_EC_gen("P-256"));
    if (!key) fail("key generation");
    return key;
}

// The context names both issuer and subject, so "hash" and "keyid" values can be computed from
// their keys.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool authority,
               long serial) {
    Cert cert(X509_new());
    // The version field is zero-based, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour before now until seven days after.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (authority) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) fail("certificate signing");
    return cert;
}

// Reason phrase for the status line; a status not listed gets "Status".
std::string_view reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

}  // namespace

// Returns the first header whose name matches without regard to case; later duplicates are never
// returned.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return value;
    return std::nullopt;
}

// Owns the SSL_CTX that every connection's SSL object is made from.
struct HttpsTestServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() {
        if (ctx) SSL_CTX_free(ctx);
    }
};

HttpsTestServer::HttpsTestServer(std::filesystem::path root, std::uint16_t port)
    : root_(std::move(root)), tls_(std::make_unique<Tls>()) {
    // A client that hangs up mid-body must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);

    // mkdtemp replaces the XXXXXX in place; the destructor removes the folder and the CA file in
    // it.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlen-tls-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("test HTTPS server: cannot make a temporary folder");
    temp_dir_ = pattern;

    Pkey ca_key = make_key();
    Cert ca = make_cert(ca_key.get(), "Vorlen Test Authority", nullptr, ca_key.get(), true, 1);
    Pkey server_key = make_key();
    Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false, 2);

    ca_file_ = temp_dir_ / "test-ca.pem";
    {
        // The "e" flag is glibc's close-on-exec, so programs started by the tests do not inherit
        // the file.
        FILE* out = std::fopen(ca_file_.c_str(), "we");
        if (!out) throw std::runtime_error("test HTTPS server: cannot write the CA file");
        PEM_write_X509(out, ca.get());
        std::fclose(out);
    }

    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx) fail("TLS context");
    // Handshakes below TLS 1.2 are refused.
    SSL_CTX_set_min_proto_version(tls_->ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate(tls_->ctx, server.get()) != 1) fail("server certificate");
    if (SSL_CTX_use_PrivateKey(tls_->ctx, server_key.get()) != 1) fail("server key");

    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("test HTTPS server: socket");
    int one = 1;
    // Lets a new server bind the address again while old connections linger in TIME_WAIT.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 64) != 0) {
        close(listen_fd_);
        throw std::runtime_error("test HTTPS server: cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    // When port is 0 the kernel picks one; getsockname reads the port actually bound, which
    // base_url() reports.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, once the socket, context and port are ready for the accept thread to use.
    accept_thread_ = std::thread([this] { accept_loop(); });
}

// stop() joins every thread before the temporary folder is removed.
HttpsTestServer::~HttpsTestServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir_, ignored);
}

std::string HttpsTestServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

// A queued fault applies to one matching request and is then used up; take_fault checks queued
// faults before standing ones.
void HttpsTestServer::add_fault(Fault fault) {
    std::lock_guard lock(mutex_);
    queued_faults_.push_back(std::move(fault));
}

// A standing fault applies to every matching request until clear_faults().
void HttpsTestServer::set_standing_fault(Fault fault) {
    std::lock_guard lock(mutex_);
    standing_faults_.push_back(std::move(fault));
}

void HttpsTestServer::clear_faults() {
    std::lock_guard lock(mutex_);
    queued_faults_.clear();
    standing_faults_.clear();
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpsTestServer::request_count(std::string_view path_prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) {
        return std::string_view(r.path).starts_with(path_prefix);
    }));
}

std::size_t HttpsTestServer::connection_count() const {
    std::lock_guard lock(mutex_);
    return connections_accepted_;
}

// Clearing the serials too means body bytes still being sent for an earlier request are no longer
// counted.
void HttpsTestServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    request_serials_.clear();
}

std::uint64_t HttpsTestServer::body_bytes_sent(std::string_view path_prefix) const {
    std::lock_guard lock(mutex_);
    std::uint64_t sum = 0;
    for (const auto& r : requests_)
        if (std::string_view(r.path).starts_with(path_prefix)) sum += r.body_bytes;
    return sum;
}

// requests_ and request_serials_ grow together, so equal indexes pair a request with its serial;
// the search runs from the newest entry back.
void HttpsTestServer::add_body_bytes(std::uint64_t serial, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    // Cleared requests are no longer counted.
    for (std::size_t i = request_serials_.size(); i-- > 0;)
        if (request_serials_[i] == serial) {
            requests_[i].body_bytes += bytes;
            return;
        }
}

// Raising the generation ends every stall now waiting, while stalls that start later wait their
// full time.
void HttpsTestServer::end_stalls() {
    {
        std::lock_guard lock(mutex_);
        ++stall_generation_;
    }
    stopping_cv_.notify_all();
}

// Calling it again after a full stop returns at once. shutdown() on every open connection makes
// blocked SSL reads and writes return, so the connection threads can end. The accept thread is
// joined first so no thread is added while the list is swapped out, and the listening socket is
// closed last.
void HttpsTestServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !accept_thread_.joinable()) return;
        stopping_ = true;
        for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    }
    stopping_cv_.notify_all();
    if (accept_thread_.joinable()) accept_thread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(connection_threads_);
    }
    for (auto& t : threads) t.join();
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        listen_fd_ = -1;
    }
}

// Returns false if the server began stopping during the wait, true after the full duration.
bool HttpsTestServer::sleep_unless_stopped(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

// Ends early on stop() or end_stalls(); returns false only when stopping.
bool HttpsTestServer::stall(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    const std::uint64_t generation = stall_generation_;
    stopping_cv_.wait_for(lock, duration, [&] { return stopping_ || stall_generation_ != generation; });
    return !stopping_;
}

// The 50 ms poll timeout means stopping_ is rechecked at least that often. The new descriptor is
// registered under the same lock as the stopping check, so stop() either shuts it down or it is
// closed here.
void HttpsTestServer::accept_loop() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        if (stopping_ || connection_threads_.size() >= kMaxConnections) {
            close(fd);
            continue;
        }
        open_fds_.push_back(fd);
        ++connections_accepted_;
        connection_threads_.emplace_back([this, fd] { serve_connection(fd); });
    }
}

// The first matching queued fault is removed and returned; otherwise a copy of the first matching
// standing fault; otherwise a default Fault.
Fault HttpsTestServer::take_fault(std::string_view path) {
    std::lock_guard lock(mutex_);
    for (auto it = queued_faults_.begin(); it != queued_faults_.end(); ++it) {
        if (path.starts_with(it->path_prefix)) {
            Fault fault = std::move(*it);
            queued_faults_.erase(it);
            return fault;
        }
    }
    for (const auto& fault : standing_faults_)
        if (path.starts_with(fault.path_prefix)) return fault;
    return {};
}

// finish removes fd from open_fds_ under the lock before closing it, so stop() cannot shut down
// the number after the kernel reuses it.
void HttpsTestServer::serve_connection(int fd) {
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(tls_->ctx));
    auto finish = [&] {
        std::lock_guard lock(mutex_);
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
        shutdown(fd, SHUT_RDWR);
        close(fd);
    };
    if (!ssl) return finish();
    SSL_set_fd(ssl.get(), fd);
    // A failed handshake ends the connection without recording a request.
    if (SSL_accept(ssl.get()) != 1) return finish();

    auto send_all = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            // Writes at most 1 MiB per call, so the length always fits the int that SSL_write
            // takes.
            int n = SSL_write(ssl.get(), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };

    std::string pending;
    for (;;) {  // one request per round; ends when the client or the server hangs up
        std::size_t head_end;
        // Reads until a blank line; bytes past it stay in pending and start the next request on
        // this connection.
        while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (pending.size() > kMaxRequestHead) return finish();
            char buf[4096];
            int n = SSL_read(ssl.get(), buf, sizeof buf);
            if (n <= 0) return finish();
            pending.append(buf, static_cast<std::size_t>(n));
        }
        std::string head = pending.substr(0, head_end);
        pending.erase(0, head_end + 4);

        RecordedRequest request;
        request.time = std::chrono::steady_clock::now();
        std::size_t line_end = head.find("\r\n");
        std::string_view request_line(head.data(), std::min(line_end, head.size()));
        std::size_t sp1 = request_line.find(' ');
        // For "GET /a HTTP/1.1", sp1 is 3 and sp2 is 6, giving method "GET" and path "/a". A
        // request line with fewer than two spaces ends the connection.
        std::size_t sp2 = request_line.find(' ', sp1 == std::string_view::npos ? 0 : sp1 + 1);
        if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return finish();
        request.method = std::string(request_line.substr(0, sp1));
        request.path = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
        // Header lines follow the request line; lines without a colon are skipped.
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            std::string_view line(head.data() + pos, end - pos);
            if (auto colon = line.find(':'); colon != std::string_view::npos)
                request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                             std::string(trim(line.substr(colon + 1))));
            pos = end + 2;
        }
        // The request is recorded before any fault is applied, so stalled or cut responses still
        // appear in requests().
        std::uint64_t serial = 0;
        {
            std::lock_guard lock(mutex_);
            serial = next_serial_++;
            requests_.push_back(request);
            request_serials_.push_back(serial);
        }

        Fault fault = take_fault(request.path);
        // A stall before the head is cut short only by stop(), which also ends the connection.
        if (fault.stall_before_head.count() > 0 && !sleep_unless_stopped(fault.stall_before_head)) return finish();

        int status = 200;
        std::string content;
        std::string content_range;
        std::string extra_headers;
        // A status fault sends its own body, or the reason phrase with a newline, plus an optional
        // Location header; Range is then ignored.
        if (fault.status) {
            status = *fault.status;
            content = fault.body.value_or(std::string(reason(status)) + "\n");
            if (fault.location) extra_headers += "Location: " + *fault.location + "\r\n";
        } else {
            if (fault.body) {
                content = *fault.body;
            } else {
                // The query is dropped, and relative_path() removes the leading slash so the path
                // is joined under root_. A path containing ".." anywhere gets a 404.
                std::string relative = request.path.substr(0, request.path.find('?'));
                std::filesystem::path file = root_ / std::filesystem::path(relative).relative_path();
                bool escapes = relative.find("..") != std::string::npos;
                std::error_code ec;
                if (escapes || !std::filesystem::is_regular_file(file, ec)) {
                    status = 404;
                    content = "Not Found\n";
                } else {
                    std::ifstream in(file, std::ios::binary);
                    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                }
            }
            auto range = request.header("Range");
            if (status == 200 && range && !fault.ignore_range && range->starts_with("bytes=")) {
                std::string spec = range->substr(6);
                std::size_t dash = spec.find('-');
                const std::uint64_t total = content.size();
                std::uint64_t first = std::strtoull(spec.substr(0, dash).c_str(), nullptr, 10);
                std::uint64_t last = total == 0 ? 0 : total - 1;
                if (dash != std::string::npos && dash + 1 < spec.size())
                    last = std::min<std::uint64_t>(last, std::strtoull(spec.substr(dash + 1).c_str(), nullptr, 10));
                if (first >= total || first > last) {
                    status = 416;
                    content_range = "bytes */" + std::to_string(total);
                    content.clear();
                } else {
                    status = 206;
                    content_range =
                        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total);
                    content = content.substr(first, last - first + 1);
                }
            }
        }
        // A fault's Content-Range replaces the computed one. Extra bytes are appended after the
        // range cut, so they count in Content-Length.
        if (fault.content_range) content_range = *fault.content_range;
        content.append(fault.extra_bytes, 'X');

        std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
        // Without a length, Connection: close tells the client that the hang-up after the body
        // ends it.
        if (fault.omit_content_length)
            response += "Connection: close\r\n";
        else
            response += "Content-Length: " + std::to_string(content.size()) + "\r\n";
        if (!content_range.empty()) response += "Content-Range: " + content_range + "\r\n";
        response += "Content-Type: application/octet-stream\r\n";
        response += extra_headers;
        response += "\r\n";
        if (!send_all(response)) return finish();

        std::uint64_t sent = 0;
        // close_after cuts the body short, and the limit can never exceed the content.
        std::uint64_t limit = fault.close_after.value_or(content.size());
        limit = std::min<std::uint64_t>(limit, content.size());
        bool stalled = false;
        while (sent < limit) {
            // Pieces are 16 KiB by default. When throttled, each piece is a twentieth of the rate
            // and is followed by a 50 ms sleep; at 1000 bytes per second that is 50-byte pieces,
            // 20 times a second.
            std::uint64_t piece = 16 * 1024;
            if (fault.bytes_per_second > 0) piece = std::max<std::uint64_t>(1, fault.bytes_per_second / 20);
            // The stall happens once, when the bytes sent reach stall_after. Pieces before it are
            // clipped, so with stall_after 100 the first piece is 100 bytes, then the stall
            // begins.
            if (fault.stall_after && !stalled && sent >= *fault.stall_after) {
                stalled = true;
                if (!stall(fault.stall_for)) return finish();
            }
            if (fault.stall_after && !stalled) piece = std::min<std::uint64_t>(piece, *fault.stall_after - sent);
            piece = std::min<std::uint64_t>(piece, limit - sent);
            // Bytes are counted before they are written, so a failed write still counts its piece.
            add_body_bytes(serial, piece);
            if (!send_all(std::string_view(content).substr(sent, piece))) return finish();
            sent += piece;
            if (fault.bytes_per_second > 0 && !sleep_unless_stopped(std::chrono::milliseconds(50))) return finish();
        }
        // When the body ends exactly at stall_after, the loop never reaches the stall; it happens
        // here, after the last byte.
        if (fault.stall_after && !stalled && sent >= *fault.stall_after && !stall(fault.stall_for)) return finish();
        // A body cut short by close_after ends with a hang-up, so the client sees fewer bytes than
        // Content-Length promised.
        if (sent < content.size()) return finish();      // a short body: hang up
        if (fault.omit_content_length) return finish();  // the hang-up ends the body
    }
}

}  // namespace vorlen::testing
