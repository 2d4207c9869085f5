// The queue gate and completion waits: submissions from many threads go through one at a time,
// slow waits are counted and reported once a second, and a completion wait says whether the GPU
// finished in time.
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "gpu/completion.h"
#include "gpu/queue_gate.h"
#include "gpu_fixture.h"

namespace nuvra::gpu::test {
namespace {

using QueueTest = GpuTest;
constexpr std::uint64_t kMs = 1'000'000;

TEST(QueueGateStats, WaitsBelowFourMillisecondsAreNotCounted) {
    QueueGateStats stats;
    EXPECT_FALSE(record_slow_wait(stats, 3'900'000, 5'000, 1, 2));
    EXPECT_EQ(stats.waits.load(), 0u);
    EXPECT_EQ(stats.worst.load(), 0u);
    EXPECT_FALSE(record_slow_wait(stats, 4'000'000, 500, 1, 2));  // counts; the first second never reports
    EXPECT_EQ(stats.waits.load(), 1u);
    EXPECT_EQ(stats.worst.load(), (4000ull << 16) | (1 << 8) | 2);
}

TEST(QueueGateStats, OneReportPerSecondNamesTheWorstWait) {
    QueueGateStats stats;
    stats.last_report_ms = 10'000;
    EXPECT_FALSE(record_slow_wait(stats, 12 * kMs, 10'100, 2, 1));  // present behind submit
    EXPECT_FALSE(record_slow_wait(stats, 30 * kMs, 10'500, 1, 3));  // submit behind surface configure
    const auto report = record_slow_wait(stats, 5 * kMs, 11'000, 1, 1);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->waited_ms, 30.0);
    EXPECT_EQ(report->waiter, "submit");
    EXPECT_EQ(report->holder, "surface configure");
    EXPECT_EQ(report->waits, 3u);
    EXPECT_EQ(stats.waits.load(), 0u);
    EXPECT_EQ(stats.worst.load(), 0u);
    EXPECT_EQ(stats.last_report_ms.load(), 11'000u);
}

TEST(QueueGateStats, LongWaitsSaturateAndUnknownIdsAreNamedUnknown) {
    QueueGateStats stats;
    record_slow_wait(stats, 5'000'000'000'000'000ull, 0, 1, 7);
    EXPECT_EQ(stats.worst.load() >> 16, 4'294'967'295ull);
    EXPECT_EQ(queue_operation_name(7), "unknown");
    stats.last_report_ms = 0;
    const auto report = record_slow_wait(stats, 5 * kMs, 2'000, 1, 7);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->holder, "unknown");
    // A worst entry whose waiter is not a known operation gives no line, but still resets.
    EXPECT_FALSE(record_slow_wait(stats, 9 * kMs, 4'000, 0, 1));
    EXPECT_EQ(stats.waits.load(), 0u);
}

TEST_F(QueueTest, TheGateSerialisesSubmitsFromSeveralThreads) {
    GatedQueue gated(device().queue());
    constexpr int threads = 6, per_thread = 20;
    std::mutex mutex;
    std::vector<std::uint64_t> indices;
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            std::uint64_t previous = 0;
            for (int i = 0; i < per_thread; ++i) {
                auto encoder = value(device().create_command_encoder({.label = "gate-test"}));
                const SubmissionIndex index = gated_queue_submit_one(gated, value(encoder.finish()));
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
    EXPECT_TRUE(device().queue().wait({*distinct.rbegin()}, std::chrono::seconds(20)));
}

TEST_F(QueueTest, ASubmitWaitsForTheHolderAndTheWaitIsCounted) {
    GatedQueue gated(device().queue());
    std::atomic<bool> released{false};
    auto holder = queue_gate_acquire(*gated.gate, *gated.stats, QueueOperation::Present);
    std::thread submitter([&] {
        gated_queue_flush(gated);
        EXPECT_TRUE(released.load());  // could not submit while "present" held the queue
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    released = true;
    holder.unlock();
    submitter.join();
    EXPECT_EQ(gated.stats->waits.load(), 1u);
    const std::uint64_t worst = gated.stats->worst.load();
    EXPECT_EQ((worst >> 8) & 0xFF, 1u);  // the submit waited
    EXPECT_EQ(worst & 0xFF, 2u);         // behind present
    EXPECT_GE(worst >> 16, 20'000u);
}

TEST_F(QueueTest, StagedWritesSetThePendingFlagAndASubmissionClearsIt) {
    GatedQueue gated(device().queue());
    auto buffer = value(device().create_buffer({.label = "pending", .size = 16, .usage = BufferUsage::CopyDst | BufferUsage::Uniform}));
    const std::uint32_t words[4] = {1, 2, 3, 4};
    gated_queue_write_buffer(gated, buffer, 0, std::as_bytes(std::span(words)));
    EXPECT_TRUE(gated.writes_pending->load());
    const SubmissionIndex flushed = gated_queue_flush(gated);
    EXPECT_FALSE(gated.writes_pending->load());
    EXPECT_TRUE(device().queue().wait(flushed, std::chrono::seconds(20)));
}

TEST_F(QueueTest, ACompletionWaitIsTrueAfterItsSubmitAndFalseOnTimeOut) {
    auto fence = create_completion_fence(device());
    ASSERT_TRUE(fence);
    GatedQueue gated(device().queue());
    auto encoder = value(device().create_command_encoder({.label = "completion"}));
    gated_queue_submit_one(gated, value(encoder.finish()));
    ASSERT_TRUE(signal_completion_fence(*fence, gated.queue, 1));
    EXPECT_TRUE(wait_on_completion_event(*fence, 1, 5));
    EXPECT_TRUE(wait_on_completion_event(*fence, 1, 0));  // already reached: at once
    EXPECT_EQ(fence->completed_value(), 1u);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_on_completion_event(*fence, 2, 0));  // never signalled: one look
    EXPECT_FALSE(wait_on_completion_event(*fence, 2, 1));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
}

}  // namespace
}  // namespace nuvra::gpu::test
