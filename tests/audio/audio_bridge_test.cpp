#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "audio/bridge/audio_bridge.h"

namespace nuvra::audio::bridge {
namespace {

using namespace std::chrono_literals;
using Kind = BridgeEvent::Kind;

// `length` of stereo sound at 48 kHz starting at `pts`.
PcmBlock block_at(MediaTime pts, MediaTime length = 10ms) {
    return PcmBlock{pts, 48000, 2, std::vector<float>(static_cast<std::size_t>(samples_in(length, 48000)) * 2, 0.0f)};
}

BridgeEvent pop_now(AudioBridge& bridge) { return bridge.pop_wait(std::chrono::steady_clock::now()); }

TEST(AudioBridgeTest, EntriesComeOutInOrderAndTheEndIsReportedOnce) {
    AudioBridge bridge;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(bridge.push(block_at(i * 10ms)));
    bridge.finish();
    for (int i = 0; i < 3; ++i) {
        const BridgeEvent event = pop_now(bridge);
        ASSERT_EQ(event.kind, Kind::Entry);
        EXPECT_EQ(payload_pts(event.entry->payload), i * 10ms);
    }
    EXPECT_EQ(pop_now(bridge).kind, Kind::EndOfStream);
    EXPECT_EQ(pop_now(bridge).kind, Kind::TimedOut);
    // A push after the end clears it: the stream goes on.
    EXPECT_TRUE(bridge.push(block_at(30ms)));
    EXPECT_FALSE(bridge.status().is_end_of_stream);
}

// The seek window: what each step does to pushes, the queue and the generation.
TEST(AudioBridgeTest, SeekWindowDropsPushesUntilTheFeedClosesIt) {
    AudioBridge bridge;
    ASSERT_TRUE(bridge.push(block_at(0ms)));
    struct Step {
        const char* what;
        std::function<void()> act;
        bool push_accepted;
        std::uint64_t generation;
        bool is_window_open;
    };
    const Step steps[] = {
        {"before any seek", [] {}, true, 0, false},
        {"render loop opens the window", [&] { bridge.open_seek_window(); }, false, 1, true},
        {"a second push while open", [] {}, false, 1, true},
        {"feed closes it after the demuxer's seek", [&] { bridge.close_seek_window(); }, true, 2, false},
        {"re-armed for a new consumer", [&] { bridge.stop(); bridge.rearm(); }, true, 3, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        if (step.generation > 0 && step.push_accepted) {
            EXPECT_EQ(bridge.status().queue_length, 0u);  // the window change emptied the queue
        }
        EXPECT_EQ(bridge.push(block_at(500ms)), step.push_accepted);
        const BridgeStatus status = bridge.status();
        EXPECT_EQ(status.generation, step.generation);
        EXPECT_EQ(status.is_seek_window_open, step.is_window_open);
    }
    const BridgeEvent event = pop_now(bridge);
    ASSERT_EQ(event.kind, Kind::Entry);
    EXPECT_EQ(event.generation, 3u);
}

TEST(AudioBridgeTest, OverflowDropsAndMarksTheNextAcceptedEntry) {
    AudioBridge bridge;
    // 19.9 s queued: still accepted; then 20 s: dropped.
    ASSERT_TRUE(bridge.push(block_at(0s, 19900ms)));
    EXPECT_TRUE(bridge.push(block_at(19900ms, 100ms)));
    EXPECT_FALSE(bridge.push(block_at(20s, 100ms)));
    EXPECT_EQ(bridge.status().overflow_dropped_total, 100ms);
    ASSERT_EQ(pop_now(bridge).kind, Kind::Entry);  // the 19.9 s entry leaves
    ASSERT_TRUE(bridge.push(block_at(20100ms)));
    (void)pop_now(bridge);
    const BridgeEvent resumed = pop_now(bridge);
    ASSERT_EQ(resumed.kind, Kind::Entry);
    EXPECT_TRUE(resumed.entry->after_gap);
}

TEST(AudioBridgeTest, ProducersHoldBackOnlyWhileTheConsumerIsPopping) {
    AudioBridge bridge;
    ASSERT_TRUE(bridge.push(block_at(0s, 16s)));
    EXPECT_FALSE(bridge.should_hold_back());  // nobody popped yet: no deadline
    ASSERT_TRUE(bridge.push(block_at(16s, 1ms)));
    ASSERT_TRUE(bridge.push(block_at(16s, 16s)));
    ASSERT_EQ(pop_now(bridge).kind, Kind::Entry);  // deadline = now + 16 s + 250 ms
    EXPECT_TRUE(bridge.should_hold_back());
}

// Blocks until thread `tid` of this process sleeps, which for a consumer that has already taken
// the bridge's uncontended lock means it waits on the bridge.
void wait_until_asleep(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (;;) {
        std::ifstream stat(path);
        std::string line;
        std::getline(stat, line);
        // The state follows the parenthesised thread name, which may itself hold ')'.
        const std::size_t name_end = line.rfind(')');
        if (name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S') return;
        std::this_thread::yield();
    }
}

TEST(AudioBridgeTest, AKickOrStopReachesTheConsumerWhetherItComesBeforeOrDuringTheWait) {
    // Before the consumer arrives: a kick is told once, a stop every time from then on, and a stop
    // outranks a kick still pending beside it.
    {
        AudioBridge bridge;
        bridge.kick();
        EXPECT_EQ(pop_now(bridge).kind, Kind::Kicked);
        EXPECT_EQ(pop_now(bridge).kind, Kind::TimedOut);
        bridge.kick();
        bridge.stop();
        EXPECT_EQ(pop_now(bridge).kind, Kind::Stopped);
        EXPECT_EQ(pop_now(bridge).kind, Kind::Stopped);
        EXPECT_FALSE(bridge.push(block_at(0ms)));
    }
    // While the consumer is blocked in its wait. A lost wake-up shows as TimedOut, not as a hang.
    const struct {
        const char* what;
        void (AudioBridge::*act)();
        Kind woken_by;
    } cases[] = {{"kick", &AudioBridge::kick, Kind::Kicked}, {"stop", &AudioBridge::stop, Kind::Stopped}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AudioBridge bridge;
        std::promise<pid_t> consumer_tid;
        Kind woken = Kind::Entry;
        std::thread consumer([&] {
            consumer_tid.set_value(gettid());
            woken = bridge.pop_wait(std::chrono::steady_clock::now() + 10s).kind;
        });
        wait_until_asleep(consumer_tid.get_future().get());
        (bridge.*c.act)();
        consumer.join();
        EXPECT_EQ(woken, c.woken_by);
    }
}

TEST(AudioBridgeTest, GenerationGuardedActionsRunOnlyForTheCurrentWindow) {
    AudioBridge bridge;
    int runs = 0;
    EXPECT_TRUE(bridge.run_if_generation(0, [&] { ++runs; }));
    const std::uint64_t opened = bridge.open_seek_window();
    EXPECT_FALSE(bridge.run_if_generation(0, [&] { ++runs; }));
    EXPECT_TRUE(bridge.run_if_generation(opened, [&] { ++runs; }));
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace nuvra::audio::bridge
