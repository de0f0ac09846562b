/*
 * Checks that install progress becomes a compact six-key JSON object, and that it goes out through
 * an EventSink under the "install-progress" event name. RecordingSink stores every emit call
 * before it reports the failure it was built with. Because of that, a failing sink still shows how
 * many calls reached it.
 */
#include "engine/install_progress.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

class RecordingSink final : public EventSink {
public:
    explicit RecordingSink(bool fail) : fail_(fail) {}
    // The event is recorded before the failure is returned, so a failed emission is still counted
    // in `events`.
    Expected<void> emit(std::string_view event, std::string payload) override {
        events.emplace_back(std::string(event), std::move(payload));
        if (fail_) return Error("window closed");
        return success();
    }
    std::vector<std::pair<std::string, std::string>> events;

private:
    bool fail_;
};

TEST(InstallProgress, PayloadHasTheSixKeysInOrder) {
    EXPECT_EQ(serialize_install_progress(checking_progress()),
              "{\"phase\":\"checking\",\"completed\":0,\"total\":0,\"downloaded\":0,\"reused\":0,"
              "\"message\":\"Checking the signed release\xE2\x80\xA6\"}");

    // The completed count is the largest 64-bit value, so any narrowing would show. The message
    // holds a quote, a backslash, a newline and the control byte 0x01, so every escaping path is
    // exercised.
    InstallProgress preparing{std::string(kPhaseInstalling),          18446744073709551615ULL, 5000, 1200, 3800,
                              "Preparing data/\"quoted\"\\\n\x01.pak"};
    EXPECT_EQ(serialize_install_progress(preparing),
              "{\"phase\":\"installing\",\"completed\":18446744073709551615,\"total\":5000,"
              "\"downloaded\":1200,\"reused\":3800,"
              "\"message\":\"Preparing data/\\\"quoted\\\"\\\\\\n\\u0001.pak\"}");
}

TEST(InstallProgress, EmitsUnderItsEventNameAndQuietEmissionDropsFailures) {
    RecordingSink ok(false);
    EXPECT_TRUE(emit_install_progress(ok, checking_progress()).ok());
    ASSERT_EQ(ok.events.size(), 1u);
    EXPECT_EQ(ok.events[0].first, "install-progress");

    RecordingSink closed(true);
    auto failed = emit_install_progress(closed, checking_progress());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "window closed");
    // The quiet variant returns nothing. A second recorded event shows it still called the failing
    // sink and swallowed the error.
    emit_progress_quietly(closed, checking_progress());
    EXPECT_EQ(closed.events.size(), 2u);
}

}  // namespace
}  // namespace vorlen
