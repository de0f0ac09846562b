#include <gtest/gtest.h>

#include <string>

#include "engine/release_records.h"

namespace vorlen {
namespace {

TEST(SerializeEnvelope, WritesTwoKeysCompactlyWithOnlyTheRequiredEscapes) {
    EXPECT_EQ(serialize_envelope(Envelope{"abc", "de"}), R"({"payload":"abc","signature":"de"})");
    EXPECT_EQ(serialize_envelope(Envelope{"", ""}), R"({"payload":"","signature":""})");
    EXPECT_EQ(serialize_envelope(Envelope{std::string("q\"b\\n\n\x01/\xc3\xa9", 10), "t\t"}),
              "{\"payload\":\"q\\\"b\\\\n\\n\\u0001/\xc3\xa9\",\"signature\":\"t\\t\"}");
}

}  // namespace
}  // namespace vorlen
