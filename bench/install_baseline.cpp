// The last step of the install baseline and the verify baseline of
// bench/install_bench.sh, written as plainly as a careful tool would do
// it, so the engine is compared with the same work done without its rules:
//
//   install-baseline assemble LIST THREADS
//       LIST holds, per game file, "F <sha256> <path>" followed by one
//       "C <chunk file>" line per chunk. Every file is written from its
//       chunks, hashed and flushed; THREADS files at a time.
//   install-baseline verify LIST THREADS
//       LIST holds "<sha256> <path>" lines. Every file is read in 1 MiB
//       blocks and hashed; THREADS files at a time.
//
// Exits 1 with a line on stderr at the first file that fails.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace {

constexpr std::size_t kBlock = 1u << 20;
constexpr std::size_t kMaxChunk = 2u << 20;

struct Job {
    std::string path;
    std::string sha256;
    std::vector<std::string> chunks;
};

class Digest {
public:
    Digest() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
    void update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_.get(), digest, &length);
        std::string out;
        char pair[3];
        for (unsigned i = 0; i < length; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", digest[i]);
            out += pair;
        }
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

using Fd = vorlen::platform::UniqueFd;

bool read_up_to(int fd, char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool assemble(const Job& job, std::vector<char>& buffer) {
    Fd out(::open(job.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) return false;
    Digest digest;
    for (const auto& chunk : job.chunks) {
        Fd in(::open(chunk.c_str(), O_RDONLY | O_CLOEXEC));
        std::size_t got = 0;
        if (in.get() < 0 || !read_up_to(in.get(), buffer.data(), buffer.size(), got)) return false;
        if (!write_all(out.get(), buffer.data(), got)) return false;
        digest.update(buffer.data(), got);
    }
    return digest.hex() == job.sha256 && ::fsync(out.get()) == 0;
}

bool verify(const Job& job, std::vector<char>& buffer) {
    Fd in(::open(job.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    Digest digest;
    for (;;) {
        std::size_t got = 0;
        if (!read_up_to(in.get(), buffer.data(), buffer.size(), got)) return false;
        if (got == 0) break;
        digest.update(buffer.data(), got);
    }
    return digest.hex() == job.sha256;
}

std::vector<Job> read_list(const char* name, bool with_chunks) {
    std::vector<Job> jobs;
    std::ifstream list(name);
    std::string line;
    while (std::getline(list, line)) {
        if (!with_chunks) {
            const auto space = line.find(' ');
            jobs.push_back({line.substr(space + 1), line.substr(0, space), {}});
        } else if (line.starts_with("F ")) {
            jobs.push_back({line.substr(67), line.substr(2, 64), {}});
        } else if (line.starts_with("C ") && !jobs.empty()) {
            jobs.back().chunks.push_back(line.substr(2));
        }
    }
    return jobs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "assemble") != 0 && std::strcmp(argv[1], "verify") != 0)) {
        std::fprintf(stderr, "usage: install-baseline assemble|verify LIST THREADS\n");
        return 2;
    }
    const bool assembling = std::strcmp(argv[1], "assemble") == 0;
    const std::vector<Job> jobs = read_list(argv[2], assembling);
    const int threads = std::max(1, std::atoi(argv[3]));

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex report;
    auto run = [&] {
        std::vector<char> buffer(assembling ? kMaxChunk : kBlock);
        for (std::size_t i = next++; i < jobs.size() && !failed; i = next++) {
            if (assembling ? assemble(jobs[i], buffer) : verify(jobs[i], buffer)) continue;
            failed = true;
            std::lock_guard lock(report);
            std::fprintf(stderr, "failed: %s\n", jobs[i].path.c_str());
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(run);
    for (auto& thread : pool) thread.join();
    return failed ? 1 : 0;
}
