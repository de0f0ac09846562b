/*
 * Each byte is the low eight bits of one Mersenne Twister output seeded with seed.
 */
#include "support/random_bytes.h"

#include <random>

namespace vorlen::testing {

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

}  // namespace vorlen::testing
