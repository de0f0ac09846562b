#pragma once

// SHA-256 over data that arrives in pieces: a game file as it is written or
// read back, without holding it whole.

#include <memory>
#include <string>
#include <string_view>

namespace vorlen {

class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(std::string_view bytes);
    // 64 lowercase hexadecimal characters; the stream is finished after it.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vorlen
