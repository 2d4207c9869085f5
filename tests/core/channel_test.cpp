// The bounded queue and the one-to-one channel: waiting producers, waiting and non-waiting
// consumers, closing, clearing and the two ends' lifetimes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/channel.h"

namespace nuvra {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds; a test that fails here would otherwise hang.
template <class Done>
bool eventually(Done done) {
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

TEST(BoundedQueueTest, ProducerWaitsWhileFullAndItemsStayInOrder) {
    BoundedQueue<int> queue(2);
    std::atomic<int> pushed{0};
    std::jthread producer([&] {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(queue.push(i));
            ++pushed;
        }
    });
    ASSERT_TRUE(eventually([&] { return pushed == 2; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pushed, 2);  // full: the third push waits
    EXPECT_FALSE(queue.try_push(99));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(queue.pop_for(5s), i);
    EXPECT_EQ(queue.try_pop(), std::nullopt);
}

TEST(BoundedQueueTest, CloseStopAndClearReleaseWaitingProducers) {
    struct Case {
        const char* name;
        void (*release)(BoundedQueue<int>&, std::stop_source&);
        bool pushed;
    };
    const Case cases[] = {
        {"close", [](BoundedQueue<int>& q, std::stop_source&) { q.close(); }, false},
        {"stop", [](BoundedQueue<int>&, std::stop_source& s) { s.request_stop(); }, false},
        {"clear", [](BoundedQueue<int>& q, std::stop_source&) { q.clear(); }, true},
    };
    for (const Case& c : cases) {
        BoundedQueue<int> queue(1);
        ASSERT_TRUE(queue.push(1));
        std::stop_source stop;
        std::atomic<int> result{-1};
        std::jthread producer([&] { result = queue.push(2, stop.get_token()); });
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(result, -1) << c.name;
        c.release(queue, stop);
        ASSERT_TRUE(eventually([&] { return result != -1; })) << c.name;
        EXPECT_EQ(result == 1, c.pushed) << c.name;
    }
}

TEST(BoundedQueueTest, ConsumersWaitWithADeadlineOrUntilClosedAndDrained) {
    BoundedQueue<int> queue(BoundedQueue<int>::kUnbounded);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.pop_for(30ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    std::jthread late([&] {
        std::this_thread::sleep_for(20ms);
        queue.push(7);
    });
    EXPECT_EQ(queue.pop(), 7);

    ASSERT_TRUE(queue.push(8));
    queue.close();
    EXPECT_FALSE(queue.push(9));
    EXPECT_EQ(queue.pop(), 8);  // what was queued before the close is still taken
    EXPECT_EQ(queue.pop(), std::nullopt);
    EXPECT_EQ(queue.pop_for(1h), std::nullopt);

    BoundedQueue<int> waiting(1);
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    EXPECT_EQ(waiting.pop(stop.get_token()), std::nullopt);
}

TEST(ChannelTest, EachEndLearnsWhenTheOtherIsGone) {
    {
        auto [sender, receiver] = make_channel<std::string>();
        std::jthread worker([sender = std::move(sender)]() mutable {
            for (const char* word : {"a", "b", "c"}) sender.send(word);
        });  // the worker's end goes when it finishes
        worker.join();
        EXPECT_EQ(receiver.receive(), "a");
        EXPECT_EQ(receiver.try_receive(), "b");
        EXPECT_EQ(receiver.receive(), "c");
        EXPECT_EQ(receiver.receive(), std::nullopt);
    }
    {
        auto [sender, receiver] = make_channel<int>(1);
        ASSERT_TRUE(sender.send(1));
        std::atomic<int> result{-1};
        std::jthread blocked([&, s = std::move(sender)]() mutable { result = s.send(2); });
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(result, -1);  // bounded: waits for room
        { Receiver<int> gone = std::move(receiver); }
        ASSERT_TRUE(eventually([&] { return result != -1; }));
        EXPECT_EQ(result, 0);  // nobody reads any more: the send fails instead of waiting
    }
}

}  // namespace
}  // namespace nuvra
