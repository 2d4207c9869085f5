#include <gtest/gtest.h>

#include <thread>

#include "audio/bridge/audio_bridge.h"

namespace nuvra::audio::bridge {
namespace {

using namespace std::chrono_literals;

// 10 ms of stereo sound at 48 kHz starting at `pts`, every sample holding `value`.
PcmBlock block_at(MediaTime pts, float value = 0.0f) {
    return PcmBlock{pts, 48000, 2, std::vector<float>(480 * 2, value)};
}

TEST(AudioBridgeTest, EntriesComeOutInOrderWithTheirGeneration) {
    AudioBridge bridge;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bridge.push(0, block_at(i * 10ms)), PushResult::Queued);
    for (int i = 0; i < 5; ++i) {
        auto entry = bridge.try_pop();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->generation, 0u);
        EXPECT_EQ(std::get<PcmBlock>(entry->payload).pts, i * 10ms);
    }
    EXPECT_FALSE(bridge.try_pop());
}

TEST(AudioBridgeTest, SeekDropsQueuedAndRefusesOlderGenerations) {
    AudioBridge bridge;
    ASSERT_EQ(bridge.push(0, block_at(0ms)), PushResult::Queued);
    const std::uint64_t generation = bridge.begin_seek(500ms);
    EXPECT_EQ(generation, 1u);
    EXPECT_EQ(bridge.queued_entries(), 0u);
    EXPECT_EQ(bridge.push(0, block_at(600ms)), PushResult::Stale);
    EXPECT_EQ(bridge.push(generation, block_at(600ms)), PushResult::Queued);
    auto entry = bridge.try_pop();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->generation, generation);
}

TEST(AudioBridgeTest, SeekWindowDropsEarlierBlocksAndTrimsTheStraddlingOne) {
    AudioBridge bridge;
    const std::uint64_t generation = bridge.begin_seek(100ms);
    EXPECT_EQ(bridge.push(generation, block_at(90ms)), PushResult::BeforeSeekWindow);  // ends at 100 ms
    ASSERT_EQ(bridge.push(generation, block_at(95ms)), PushResult::Queued);
    auto entry = bridge.try_pop();
    ASSERT_TRUE(entry);
    const auto& block = std::get<PcmBlock>(entry->payload);
    EXPECT_EQ(block.pts, 100ms);
    EXPECT_EQ(block.frame_count(), 240u);  // the second half of the block
    const BitstreamBurst burst{90ms, 10ms, {1, 2, 3}};
    EXPECT_EQ(bridge.push(generation, burst), PushResult::BeforeSeekWindow);
}

TEST(AudioBridgeTest, FullQueueMakesTheProducerWaitUntilRoomOrSeek) {
    AudioBridge bridge(20ms);
    ASSERT_EQ(bridge.push(0, block_at(0ms)), PushResult::Queued);
    ASSERT_EQ(bridge.push(0, block_at(10ms)), PushResult::Queued);
    std::atomic<int> result{-1};
    std::thread producer([&] { result = static_cast<int>(bridge.push(0, block_at(20ms))); });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(result.load(), -1);  // still waiting for room
    ASSERT_TRUE(bridge.pop(100ms));
    producer.join();
    EXPECT_EQ(result.load(), static_cast<int>(PushResult::Queued));

    std::thread stale([&] { result = static_cast<int>(bridge.push(0, block_at(30ms))); });
    std::this_thread::sleep_for(20ms);
    bridge.begin_seek(0ms);
    stale.join();
    EXPECT_EQ(result.load(), static_cast<int>(PushResult::Stale));
}

TEST(AudioBridgeTest, StopAndCloseReleaseAWaitingProducer) {
    AudioBridge bridge(10ms);
    ASSERT_EQ(bridge.push(0, block_at(0ms)), PushResult::Queued);
    std::stop_source stop;
    std::atomic<int> result{-1};
    std::thread producer([&] { result = static_cast<int>(bridge.push(0, block_at(10ms), stop.get_token())); });
    stop.request_stop();
    producer.join();
    EXPECT_EQ(result.load(), static_cast<int>(PushResult::Stopped));

    std::thread closed([&] { result = static_cast<int>(bridge.push(0, block_at(10ms))); });
    bridge.close();
    closed.join();
    EXPECT_EQ(result.load(), static_cast<int>(PushResult::Closed));
    EXPECT_TRUE(bridge.try_pop());  // what was queued can still be taken
    EXPECT_FALSE(bridge.pop(50ms));
}

TEST(AudioBridgeTest, EndOfStreamBelongsToTheCurrentGeneration) {
    AudioBridge bridge;
    ASSERT_EQ(bridge.push(0, block_at(0ms)), PushResult::Queued);
    bridge.mark_end_of_stream(0);
    EXPECT_FALSE(bridge.is_end_of_stream());  // a block is still queued
    ASSERT_TRUE(bridge.try_pop());
    EXPECT_TRUE(bridge.is_end_of_stream());
    const std::uint64_t generation = bridge.begin_seek(0ms);
    EXPECT_FALSE(bridge.is_end_of_stream());
    bridge.mark_end_of_stream(0);  // an old producer's late mark
    EXPECT_FALSE(bridge.is_end_of_stream());
    bridge.mark_end_of_stream(generation);
    EXPECT_TRUE(bridge.is_end_of_stream());
}

}  // namespace
}  // namespace nuvra::audio::bridge
