/*
 * Checks that a Reply hands its delivery callback exactly one answer. That answer is the first
 * among racing copies, a compact JSON value on resolve, or a fixed failure when every copy is
 * dropped unanswered.
 */
#include "common/command_reply.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

struct Delivered {
    std::mutex mutex;
    std::vector<std::pair<bool, std::string>> answers;
    // The mutex is needed because racing threads may call the sink at the same time.
    Reply::Deliver sink() {
        return [this](bool ok, std::string text) {
            std::lock_guard lock(mutex);
            answers.emplace_back(ok, std::move(text));
        };
    }
};

TEST(Reply, DeliversTheFirstAnswerOnlyAcrossCopiesAndThreads) {
    Delivered delivered;
    {
        Reply reply(delivered.sink());
        std::vector<std::thread> racers;
        for (int i = 0; i < 8; ++i) {
            // Each thread captures its own copy of the reply; odd ones resolve, even ones reject.
            racers.emplace_back([reply, i] {
                if (i % 2)
                    reply.resolve(i);
                else
                    reply.reject("failure " + std::to_string(i));
            });
        }
        for (auto& t : racers) t.join();
        EXPECT_TRUE(reply.answered());
    }
    // Checked after the scope, so a second answer sent while the copies are destroyed would also
    // show here.
    ASSERT_EQ(delivered.answers.size(), 1u);
}

TEST(Reply, ResolvesWithCompactJsonInInsertionOrderAndKeepsTextThatIsNotUtf8) {
    Delivered delivered;
    Reply(delivered.sink()).resolve({{"name", "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x8E\xAE"}, {"installed", nullptr}});
    // The invalid byte comes back as U+FFFD in UTF-8 rather than failing the reply.
    Reply(delivered.sink()).resolve(std::string("broken \xFF byte"));
    ASSERT_EQ(delivered.answers.size(), 2u);
    EXPECT_EQ(delivered.answers[0],
              std::make_pair(
                  true, std::string("{\"name\":\"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x8E\xAE\",\"installed\":null}")));
    EXPECT_EQ(delivered.answers[1], std::make_pair(true, std::string("\"broken \xEF\xBF\xBD byte\"")));
}

TEST(Reply, AReplyDroppedUnansweredFailsTheCall) {
    Delivered delivered;
    { Reply forgotten(delivered.sink()); }
    ASSERT_EQ(delivered.answers.size(), 1u);
    EXPECT_EQ(delivered.answers[0], std::make_pair(false, std::string("The command ended without an answer.")));
}

}  // namespace
}  // namespace vorlen
