#pragma once

// Semantic Versioning 2.0.0: "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]".

#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace vorlen::context {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // without the "-"; empty when absent
    std::string build;        // without the "+"; empty when absent

    static Expected<SemanticVersion> parse(std::string_view text);

    // Precedence order: build metadata is ignored, a pre-release sorts
    // before its release, pre-release identifiers compare numerically when
    // both are numbers, otherwise by bytes.
    [[nodiscard]] int compare(const SemanticVersion& other) const;

    [[nodiscard]] std::string text() const;
};

inline bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return a.compare(b) == 0; }
inline bool operator<(const SemanticVersion& a, const SemanticVersion& b) { return a.compare(b) < 0; }
inline bool operator>(const SemanticVersion& a, const SemanticVersion& b) { return a.compare(b) > 0; }

}  // namespace vorlen::context
