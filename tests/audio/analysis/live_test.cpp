// The live worker against a ring fed by the test: frames and records, pacing without a delay,
// delay compensation, stopping, and the output's reader side.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/analysis/live/live.h"

namespace nuvra::audio::analysis::live {
namespace {

using namespace std::chrono_literals;

std::vector<float> stereo_sine(std::size_t frames, double hz) {
    std::vector<float> values(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        values[2 * i] = values[2 * i + 1] =
            static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
    }
    return values;
}

template <class Ready>
bool wait_for(Ready ready, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(LiveAnalysis, PublishesOneRecordPerHopAfterTheFirstFrame) {
    auto [producer, consumer] = make_spsc_ring<float>(kRingValues);
    auto output = silent_audio_analysis();
    auto delay = std::make_shared<std::atomic<std::uint64_t>>(kUnknownDelay);
    const auto sound = stereo_sine(4096 + 480 * 10, 1000);
    ASSERT_EQ(producer.push(sound), sound.size());
    auto worker = AnalysisWorker::start(std::move(consumer), output, delay);
    ASSERT_TRUE(worker);
    // 11 frames are made; the first is published once the second exists.
    ASSERT_TRUE(wait_for([&] { return output->read(0).count == 10; }));
    std::this_thread::sleep_for(50ms);
    const LiveAnalysisView view = output->read(0);
    EXPECT_EQ(view.count, 10u);
    ASSERT_EQ(view.records.size(), 10u);
    EXPECT_NEAR(unpack_music_frame(view.records.back().frame)[kSlotLevel], 0.0f, 0.5f);
    EXPECT_EQ(output->read(8).records.size(), 2u);
    worker->join();
}

TEST(LiveAnalysis, KeepsRealTimePaceWithoutADelay) {
    auto [producer, consumer] = make_spsc_ring<float>(kRingValues);
    auto output = silent_audio_analysis();
    auto delay = std::make_shared<std::atomic<std::uint64_t>>(kUnknownDelay);
    const auto sound = stereo_sine(96'000 - 1, 440);  // a full ring: two seconds
    producer.push(sound);
    const auto started = std::chrono::steady_clock::now();
    auto worker = AnalysisWorker::start(std::move(consumer), output, delay);
    ASSERT_TRUE(worker);
    std::this_thread::sleep_for(500ms);
    const std::uint64_t count = output->read(0).count;
    const double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    worker->join();
    // At most one record per 10 ms of wall time, plus the frames of the first read.
    EXPECT_LE(static_cast<double>(count), elapsed_s * 100.0 + 2.0);
    EXPECT_GE(count, 20u);
}

TEST(LiveAnalysis, HoldsSoundBackByTheDelayAndCutsARingThatRunsAhead) {
    auto [producer, consumer] = make_spsc_ring<float>(kRingValues);
    auto output = silent_audio_analysis();
    // e = 24,096 - 4,096 = 20,000 frames stay unread.
    auto delay = std::make_shared<std::atomic<std::uint64_t>>(24'096);
    const auto sound = stereo_sine(20'000 + 4096 + 480 * 4, 440);
    producer.push(sound);
    auto worker = AnalysisWorker::start(std::move(consumer), output, delay);
    ASSERT_TRUE(worker);
    // 5,920 frames beyond e: enough for 4 + 1 frames, read 480 at a time while 480 beyond e wait.
    ASSERT_TRUE(wait_for([&] { return output->read(0).count >= 3; }));
    std::this_thread::sleep_for(100ms);
    const std::uint64_t held = output->read(0).count;
    EXPECT_LE(held, 4u);
    // The delay drops to 2,000 frames (e = 0): far more than e + 12,000 frames wait, so the worker
    // discards down to 480 and goes on from there.
    delay->store(2000);
    ASSERT_TRUE(wait_for([&] { return output->read(0).count > held; }));
    worker->join();
}

TEST(LiveAnalysis, StopBeforeTheFirstReadLeavesTheSilentRecords) {
    auto [producer, consumer] = make_spsc_ring<float>(kRingValues);
    auto output = silent_audio_analysis();
    auto delay = std::make_shared<std::atomic<std::uint64_t>>(kUnknownDelay);
    auto worker = AnalysisWorker::start(std::move(consumer), output, delay);
    ASSERT_TRUE(worker);
    worker->join();
    producer.push(stereo_sine(10'000, 440));
    const LiveAnalysisView view = output->read(0);
    EXPECT_EQ(view.count, 0u);
    EXPECT_TRUE(view.records.empty());
    EXPECT_EQ(view.reference_db, -12.0f);
    worker->join();  // a second join does nothing
}

TEST(LiveAnalysisOutput, ReadersSeeAtMostTheLast32Records) {
    LiveAnalysisOutput output;
    for (int i = 0; i < 40; ++i) {
        LiveAnalysisRecord r;
        r.onset_strengths[0] = static_cast<float>(i);
        output.publish(r, -20.0f);
    }
    const LiveAnalysisView view = output.read(0);
    ASSERT_EQ(view.records.size(), 32u);
    EXPECT_EQ(view.records.front().onset_strengths[0], 8.0f);
    EXPECT_EQ(view.records.back().onset_strengths[0], 39.0f);
    EXPECT_EQ(view.reference_db, -20.0f);
    ASSERT_TRUE(output.try_read(38));
    EXPECT_EQ(output.try_read(38)->records.size(), 2u);
}

}  // namespace
}  // namespace nuvra::audio::analysis::live
