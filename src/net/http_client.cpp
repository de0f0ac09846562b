/*
 * Sends HTTP and HTTPS requests through libcurl for a client whose requests share DNS answers, TLS
 * sessions, trust settings and a pool of idle transfer handles. create initialises libcurl once
 * per process, reads any extra authority file and sets up the share. stream leases a handle,
 * configures it, and routes libcurl's callbacks through a Transfer that delivers the head once,
 * passes body pieces on and enforces stopping, interruption and the silence limit. fetch buffers a
 * bounded body on top of stream.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/file_io.h"
#include "platform/regular_file.h"

namespace vorlen {
namespace {

// Case-insensitive ASCII comparison for header names; the cast to unsigned char keeps tolower
// defined for bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs at the front, and also CR and LF at the back, so the raw remainder "
// value\r\n" of a header line becomes "value".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Authorities = std::vector<std::unique_ptr<X509, X509Deleter>>;
struct StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustStore = std::unique_ptr<X509_STORE, StoreDeleter>;

// curl_global_init runs only once per process; its result is kept, so every later call reports the
// same failure.
Expected<void> global_init() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        return Error(curl_easy_strerror(result)).with_context("HTTP client could not be initialised");
    return success();
}

}  // namespace

// Returns the first header whose name matches regardless of case; later duplicates are not seen.
std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return value;
    return std::nullopt;
}

// Gives the reason phrase for the codes listed here; any other code yields an empty view, which
// http_status_error then leaves out.
std::string_view http_reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

// Only 4xx and 5xx statuses become errors. For example, 404 for url U gives "HTTP status client
// error (404 Not Found) for url (U)", while 499 gives "(499)" with no phrase.
std::optional<Error> http_status_error(long status, std::string_view url) {
    const char* kind = nullptr;
    if (status >= 400 && status <= 499)
        kind = "HTTP status client error";
    else if (status >= 500 && status <= 599)
        kind = "HTTP status server error";
    else
        return std::nullopt;
    std::string code = std::to_string(status);
    std::string_view reason = http_reason_phrase(status);
    if (!reason.empty()) {
        code += ' ';
        code += reason;
    }
    return Error(std::string(kind) + " (" + code + ") for url (" + std::string(url) + ")");
}

// What all requests of one client share: DNS answers and TLS sessions, each
// guarded by its own lock, the extra trusted certificate authorities, and the
// idle transfer handles. libcurl does not support one connection cache used
// by concurrent threads, so connections are reused through the handles
// instead: each keeps its last connection open while it waits in the pool.
struct HttpClient::Shared {
    // Stays null when curl_share_init fails, which the destructor checks.
    CURLSH* share = nullptr;
    // One mutex per libcurl lock kind, indexed by curl_lock_data, so different kinds of shared
    // data can be locked at the same time.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    Authorities extra_authorities;
    // The system's authorities and the extra ones, read at the first HTTPS
    // request and used by every connection (empty when the system's bundle
    // cannot be read: libcurl then reads it per connection and reports what
    // is wrong).
    std::once_flag trust_once;
    TrustStore trust;
    // Overwritten from the settings in create; a negative setting becomes 0, which keeps no idle
    // handles at all.
    std::size_t max_idle = 8;
    std::mutex idle_mutex;
    std::vector<EasyHandle> idle;

    ~Shared() {
        idle.clear();  // the handles refer to the share
        if (share) curl_share_cleanup(share);
    }

    // Reuses the most recently returned handle, last in first out, or else makes a new one; the
    // result is null when curl_easy_init fails, which stream reports as out of memory.
    EasyHandle take() {
        {
            std::lock_guard lock(idle_mutex);
            if (!idle.empty()) {
                EasyHandle handle = std::move(idle.back());
                idle.pop_back();
                return handle;
            }
        }
        return EasyHandle(curl_easy_init());
    }

    // When the pool is full, the handle is dropped on return, and its deleter cleans it up
    // together with its connection.
    void give_back(EasyHandle handle) {
        // Forget this transfer's options and callbacks; the connection stays.
        curl_easy_reset(handle.get());
        std::lock_guard lock(idle_mutex);
        if (idle.size() < max_idle) idle.push_back(std::move(handle));
    }

    // Lock callbacks for the share, reached through the Shared set as CURLSHOPT_USERDATA; shared
    // and exclusive access take the same mutex.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

namespace {

// A bundle of a few hundred certificates fits many times over; anything
// larger is not a certificate authority file.
constexpr std::uint64_t kMaxAuthorityFileBytes = 1 << 20;

Expected<Authorities> read_authorities(const std::filesystem::path& file) {
    // Followed through links, but never a pipe (which would wait for a
    // writer) or a device (which may never end).
    auto fd = platform::open_regular_file(file, O_RDONLY, platform::LinkPolicy::follow);
    // Open and read failures keep their system error, with the file's name added as context.
    if (!fd) return std::move(fd).error().with_context("cannot read the certificate authority file " + file.string());
    auto pem = platform::read_at_most(fd->get(), kMaxAuthorityFileBytes);
    if (!pem) return std::move(pem).error().with_context("cannot read the certificate authority file " + file.string());
    if (pem->size() > kMaxAuthorityFileBytes)
        return Error("the certificate authority file " + file.string() + " is too large");
    // PEM_read_bio_X509 stops at the end of the data or at the first block it cannot parse as a
    // certificate; a file that yields none is an error.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
    Authorities certs;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certs.emplace_back(cert);
    if (certs.empty()) return Error("no certificate in the certificate authority file " + file.string());
    return certs;
}

// Reading the system's bundle (some 140 certificates, each decoded through
// OpenSSL's provider lookups under a global lock) costs more than the rest of
// opening a connection, and libcurl would read it again for every
// connection; a client reads it once here.
TrustStore make_trust_store(const Authorities& extra) {
    // A fresh handle reports libcurl's default bundle path. With no path, or on any failure, the
    // empty store returned makes stream fall back to per-connection loading.
    const EasyHandle probe(curl_easy_init());
    char* bundle = nullptr;
    if (!probe || curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &bundle) != CURLE_OK || bundle == nullptr) return {};
    TrustStore store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), bundle) != 1) return {};
    for (const auto& cert : extra) X509_STORE_add_cert(store.get(), cert.get());  // a duplicate is harmless
    return store;
}

// Replaces the connection's certificate store with the client's; the set1 form takes its own
// reference, so the shared store stays valid for every connection using it.
CURLcode use_trust_store(CURL*, void* ssl_ctx, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

// Used only when no shared store was built: adds the extra authorities to the store libcurl loaded
// for this connection.
CURLcode add_authorities(CURL*, void* ssl_ctx, void* authorities) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    for (const auto& cert : *static_cast<const Authorities*>(authorities))
        X509_STORE_add_cert(store, cert.get());  // a duplicate is harmless
    return CURLE_OK;
}

// The state of one transfer, seen by libcurl's callbacks.
struct Transfer {
    const HttpRequest* request = nullptr;
    const HttpHeadSink* on_head = nullptr;
    const HttpBodySink* on_body = nullptr;
    CURL* easy = nullptr;
    HttpResponseHead head;
    bool head_delivered = false;
    bool stopped_by_caller = false;  // the body sink had read enough
    bool timed_out = false;
    const std::atomic<bool>* stop = nullptr;  // the client's; null when it has none
    bool cancelled = false;
    bool connected = false;  // the connection is up; the waiting limit runs
    // Taken from the settings' wait_timeout: the longest silence allowed once the connection is
    // up.
    std::chrono::steady_clock::duration wait_limit{};
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    std::optional<Error> caller_error;  // from a sink or the interrupt check

    // Reads the final status and hands the head to the caller at most once. It can be triggered by
    // the blank line ending the headers, the first body bytes or the end of the transfer. A
    // refusal is kept in caller_error and returns false, which aborts the transfer.
    bool deliver_head() {
        if (head_delivered) return true;
        head_delivered = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
        // An empty sink function means the head is accepted as it is.
        if (*on_head) {
            auto accepted = (*on_head)(head);
            if (!accepted) {
                caller_error = std::move(accepted).error();
                return false;
            }
        }
        return true;
    }
};

// Each call gets one raw header line with its line ending; returning 0 instead of length makes
// libcurl abort the transfer.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    t->last_activity = std::chrono::steady_clock::now();
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim (1xx) answer's headers are dropped.
        t->head.headers.clear();
        return length;
    }
    // A blank line ends a header block; the head is delivered only for a final status of 200 or
    // more, so a 1xx block is skipped.
    if (trim(line).empty()) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && !t->deliver_head()) return 0;
        return length;
    }
    // A line without a colon is ignored.
    const auto colon = line.find(':');
    if (colon != std::string_view::npos)
        t->head.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    return length;
}

// Makes sure the head is delivered before any body bytes. Returning 0 makes libcurl stop with
// CURLE_WRITE_ERROR, which stream tells apart through stopped_by_caller and caller_error.
size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    t->last_activity = std::chrono::steady_clock::now();
    if (!t->deliver_head()) return 0;
    // With no body sink, the bytes are discarded.
    if (!*t->on_body) return length;
    auto more = (*t->on_body)(std::span<const char>(data, length));
    if (!more) {
        t->caller_error = std::move(more).error();
        return 0;
    }
    // The sink returned false because it has read enough, and stream treats the resulting write
    // error as success.
    if (!*more) {
        t->stopped_by_caller = true;
        return 0;
    }
    return length;
}

// libcurl calls this at least about once a second, also while nothing
// arrives, so it serves both the caller's interruption and the waiting limit.
// (libcurl's own low-speed check averages over several seconds, so it would
// let a silence run well past the limit after a fast start.)
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // Checks run in order: the caller's interrupt, then the client's stop flag, then the silence
    // limit. A nonzero return aborts the transfer, and the flag set here picks the error stream
    // returns.
    if (t->request->interrupt) {
        if (auto error = t->request->interrupt()) {
            t->caller_error = std::move(*error);
            return 1;
        }
    }
    if (t->stop && t->stop->load()) {
        t->cancelled = true;
        return 1;
    }
    // Until the connection (TLS included) is up, the connect timeout governs.
    if (!t->connected) t->last_activity = std::chrono::steady_clock::now();
    // With a 30-second limit, for example, more than 30 seconds without a header or body byte
    // after connecting ends the transfer as timed out.
    if (std::chrono::steady_clock::now() - t->last_activity > t->wait_limit) {
        t->timed_out = true;
        return 1;
    }
    return 0;
}

// libcurl calls this once the connection is established and before the request is sent, so silence
// is measured from here on.
int on_connected(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->last_activity = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

}  // namespace

HttpClient::HttpClient(HttpClientSettings settings, std::unique_ptr<Shared> shared)
    : settings_(std::move(settings)), shared_(std::move(shared)) {}

HttpClient::~HttpClient() = default;

// Fails before any request if libcurl cannot be initialised or the extra authority file is
// unusable, so a bad file shows at creation rather than at the first request.
Expected<std::shared_ptr<HttpClient>> HttpClient::create(const HttpClientSettings& settings) {
    VORLEN_TRY(global_init());
    auto shared = std::make_unique<Shared>();
    if (settings.extra_ca_file) {
        VORLEN_TRY_ASSIGN(certs, read_authorities(*settings.extra_ca_file));
        shared->extra_authorities = std::move(certs);
    }
    shared->share = curl_share_init();
    if (!shared->share) return Error("HTTP client could not be initialised");
    curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // The lock callbacks reach the Shared through this pointer; the object keeps its address
    // because the client owns it through a unique_ptr for its whole life.
    curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
    // Only DNS answers and TLS sessions are shared, so only those two mutexes are ever locked.
    shared->max_idle = static_cast<std::size_t>(std::max<long>(0, settings.max_idle_connections_per_host));
    for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        CURLSHcode code = curl_share_setopt(shared->share, CURLSHOPT_SHARE, data);
        if (code != CURLSHE_OK)
            return Error(curl_share_strerror(code)).with_context("HTTP client could not be initialised");
    }
    return std::shared_ptr<HttpClient>(new HttpClient(settings, std::move(shared)));
}

Expected<HttpResponseHead> HttpClient::stream(const HttpRequest& request, const HttpHeadSink& on_head,
                                              const HttpBodySink& on_body) {
    // Lease returns the handle to the pool on every exit path, including the early error returns.
    struct Lease {
        Shared& pool;
        EasyHandle handle;
        ~Lease() {
            if (handle) pool.give_back(std::move(handle));
        }
    } lease{*shared_, shared_->take()};
    if (!lease.handle)
        return Error("out of memory").with_context("error sending request for url (" + request.url + ")");
    // A stop flag that is already raised cancels the request before anything is sent.
    if (settings_.stop && settings_.stop->load())
        return Error(std::string(kRequestCancelled))
            .with_context("error sending request for url (" + request.url + ")");

    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        // For a non-empty list, curl_slist_append returns the same first node, and null on failure
        // with the old list intact. Releasing first keeps reset from freeing the very list it is
        // about to own.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return Error("out of memory").with_context("error sending request for url (" + request.url + ")");
        (void)headers.release();
        headers.reset(grown);
    }

    Transfer transfer;
    transfer.request = &request;
    transfer.on_head = &on_head;
    transfer.on_body = &on_body;
    transfer.easy = lease.handle.get();
    transfer.head.url = request.url;

    transfer.wait_limit = settings_.wait_timeout;
    transfer.stop = settings_.stop.get();
    // libcurl writes its detailed error text here, so the buffer must outlive curl_easy_perform.
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* e = lease.handle.get();
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Only http and https URLs are accepted.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    if (request.method == "GET")
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    else if (request.method == "HEAD")
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    // Redirects are not followed; a 3xx answer reaches the caller as its head.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl uses no signals, which is needed when transfers run on several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    // No limit on the whole transfer; silence is limited in on_progress.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L);
    // One connection per pooled handle; the pool bounds how many stay idle.
    curl_easy_setopt(e, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // The shared trust store is built at the first HTTPS request only. Plain HTTP requests before
    // it leave trust unset, and a build that failed stays empty for the client's life.
    if (request.url.starts_with("https:"))
        std::call_once(shared_->trust_once, [&] { shared_->trust = make_trust_store(shared_->extra_authorities); });
    if (shared_->trust) {
        // libcurl reads no bundle of its own; the connection takes the store.
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &use_trust_store);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, shared_->trust.get());
    } else if (!shared_->extra_authorities.empty()) {
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &add_authorities);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &shared_->extra_authorities);
    }
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);
    // Progress callbacks must be switched on for on_progress to run at all.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(e);
    // A sink's refusal or the caller's interrupt takes precedence over libcurl's own result code.
    if (transfer.caller_error) return std::move(*transfer.caller_error);
    // A write error caused by the sink having read enough counts as success.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.stopped_by_caller)) {
        // An empty body never reaches the body callback.
        if (!transfer.deliver_head()) return std::move(*transfer.caller_error);
        return std::move(transfer.head);
    }

    std::string cause;
    // Cancellation comes first, then either kind of timeout, then libcurl's detailed text, then
    // its generic text for the code.
    if (transfer.cancelled)
        cause = kRequestCancelled;
    else if (code == CURLE_OPERATION_TIMEDOUT || transfer.timed_out)
        cause = "operation timed out";
    else if (error_text[0] != '\0')
        cause = error_text;
    else
        cause = curl_easy_strerror(code);
    // Whether the head reached the caller decides which phase the error names.
    const char* phase =
        transfer.head_delivered ? "error reading response body for url (" : "error sending request for url (";
    return Error(std::move(cause)).with_context(phase + request.url + ")");
}

// Collects the body in memory up to max_body_bytes. With a limit of 10 and pieces of 6 and 6, the
// second piece has room 4, so 4 bytes are kept and the transfer stops without error. A body
// exactly as long as the limit also ends the transfer at its last piece.
Expected<HttpBufferedResponse> HttpClient::fetch(const HttpRequest& request, std::uint64_t max_body_bytes) {
    HttpBufferedResponse response;
    // No head sink, so every status is accepted and the caller reads head.status itself.
    auto head = stream(request, {}, [&](std::span<const char> piece) -> Expected<bool> {
        const std::uint64_t room = max_body_bytes - response.body.size();
        if (piece.size() >= room) {
            response.body.append(piece.data(), static_cast<std::size_t>(room));
            return false;
        }
        response.body.append(piece.data(), piece.size());
        return true;
    });
    if (!head) return std::move(head).error();
    response.head = std::move(*head);
    return response;
}

}  // namespace vorlen
