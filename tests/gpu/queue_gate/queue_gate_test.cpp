// The queue gate: submissions from many threads go through one at a time, slow waits are counted
// and reported once a second, and staged writes stay pending until a submission carries them.
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "gpu/gpu_fixture.h"
#include "gpu/queue_gate/queue_gate.h"

namespace nuvra::gpu::queue_gate {
namespace {

using gpu::test::value;
using QueueGateTest = gpu::test::GpuTest;
constexpr std::uint64_t kMs = 1'000'000;

TEST(QueueWaitStats, WaitsBelowFourMillisecondsAreNotCounted) {
    QueueWaitStats stats;
    EXPECT_FALSE(stats.record(3'900'000, 5'000, 1, 2));
    EXPECT_EQ(stats.waits(), 0u);
    EXPECT_EQ(stats.worst(), 0u);
    EXPECT_FALSE(stats.record(4'000'000, 500, 1, 2));  // counts; the first second never reports
    EXPECT_EQ(stats.waits(), 1u);
    EXPECT_EQ(stats.worst(), (4000ull << 16) | (1 << 8) | 2);
}

TEST(QueueWaitStats, OneReportPerSecondNamesTheWorstWait) {
    QueueWaitStats stats;
    ASSERT_TRUE(stats.record(5 * kMs, 10'000, 1, 1));  // a report at 10 s starts the next second
    EXPECT_FALSE(stats.record(12 * kMs, 10'100, 2, 1));  // present behind submit
    EXPECT_FALSE(stats.record(30 * kMs, 10'500, 1, 3));  // submit behind surface configure
    const auto report = stats.record(5 * kMs, 11'000, 1, 1);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->waited_ms, 30.0);
    EXPECT_EQ(report->waiter, "submit");
    EXPECT_EQ(report->holder, "surface configure");
    EXPECT_EQ(report->waits, 3u);
    EXPECT_EQ(stats.waits(), 0u);
    EXPECT_EQ(stats.worst(), 0u);
    EXPECT_EQ(stats.last_report_ms(), 11'000u);
}

TEST(QueueWaitStats, LongWaitsSaturateAndUnknownIdsAreNamedUnknown) {
    QueueWaitStats stats;
    stats.record(5'000'000'000'000'000ull, 0, 1, 7);
    EXPECT_EQ(stats.worst() >> 16, 4'294'967'295ull);
    EXPECT_EQ(queue_operation_name(7), "unknown");
    const auto report = stats.record(5 * kMs, 2'000, 1, 7);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->holder, "unknown");
    // A worst entry whose waiter is not a known operation gives no line, but still resets.
    EXPECT_FALSE(stats.record(9 * kMs, 4'000, 0, 1));
    EXPECT_EQ(stats.waits(), 0u);
}

TEST_F(QueueGateTest, TheGateSerialisesSubmitsFromSeveralThreads) {
    const GatedQueue gated(device().queue());
    constexpr int threads = 6, per_thread = 20;
    std::mutex mutex;
    std::vector<std::uint64_t> indices;
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            std::uint64_t previous = 0;
            for (int i = 0; i < per_thread; ++i) {
                auto encoder = value(device().create_command_encoder({.label = "gate-test"}));
                const gpu::SubmissionIndex index = gated.submit(value(encoder.finish()));
                EXPECT_GT(index.value, previous);  // each thread's submissions keep their order
                previous = index.value;
                std::lock_guard lock(mutex);
                indices.push_back(index.value);
            }
        });
    workers.clear();
    // Every submission got its own place on the queue's timeline.
    const std::set<std::uint64_t> distinct(indices.begin(), indices.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * per_thread));
    EXPECT_TRUE(gated.queue().wait({*distinct.rbegin()}, std::chrono::seconds(20)));
}

TEST_F(QueueGateTest, ASubmitWaitsForTheHolderAndTheWaitIsCounted) {
    const GatedQueue gated(device().queue());
    const GatedQueue copy = gated;  // copies share the gate
    std::atomic<bool> held{false}, flushing{false}, released{false};
    std::thread presenter([&] {
        gated.with_gate(QueueOperation::Present, [&] {
            held = true;
            // Hold on past the moment the other thread starts its submit, however the machine
            // schedules the two threads.
            while (!flushing) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            released = true;
        });
    });
    while (!held) std::this_thread::yield();
    flushing = true;
    copy.flush();
    EXPECT_TRUE(released.load());  // could not submit while "present" held the queue
    presenter.join();
    EXPECT_EQ(gated.wait_stats().waits(), 1u);
    const std::uint64_t worst = gated.wait_stats().worst();
    EXPECT_EQ((worst >> 8) & 0xFF, 1u);  // the submit waited
    EXPECT_EQ(worst & 0xFF, 2u);         // behind present
    EXPECT_GE(worst >> 16, 1'000u);  // microseconds; the holder slept 30 ms after the submit began
}

TEST_F(QueueGateTest, StagedWritesArePendingUntilASubmissionCarriesThem) {
    const GatedQueue gated(device().queue());
    auto buffer = value(device().create_buffer(
        {.label = "pending", .size = 16, .usage = gpu::BufferUsage::CopyDst | gpu::BufferUsage::Uniform}));
    const std::uint32_t words[4] = {1, 2, 3, 4};
    EXPECT_FALSE(gated.has_pending_writes());
    gated.write_buffer(buffer, 0, std::as_bytes(std::span(words)));
    EXPECT_TRUE(gated.has_pending_writes());
    const gpu::SubmissionIndex flushed = gated.flush();
    EXPECT_FALSE(gated.has_pending_writes());
    EXPECT_TRUE(gated.queue().wait(flushed, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace nuvra::gpu::queue_gate
