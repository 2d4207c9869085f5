// Fan-out: how many chunks a job gets, that chunks cover every item once and in order, and that
// failures inside a chunk reach the caller after all threads have ended.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "fan/fan.h"

namespace nuvra::fan {
namespace {

struct ChunkCase {
    std::uint64_t items;
    unsigned processors;
    std::vector<ItemRange> expected;
};

TEST(FanChunks, SplitsByBlocksOfItemsUpToTheProcessorCount) {
    const std::vector<ChunkCase> cases = {
        {0, 8, {}},
        {1, 8, {{0, 1}}},
        {4095, 8, {{0, 4095}}},
        {4096, 8, {{0, 4096}}},
        {8192, 8, {{0, 4096}, {4096, 8192}}},
        {40000, 4, {{0, 10000}, {10000, 20000}, {20000, 30000}, {30000, 40000}}},
        {10001, 16, {{0, 5001}, {5001, 10001}}},
        {40000, 0, {{0, 40000}}},  // a system that reports no processors counts as one
        {12289, 3, {{0, 4097}, {4097, 8194}, {8194, 12289}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fan_chunks_for(c.items, c.processors), c.expected)
            << c.items << " items on " << c.processors << " processors";
    }
}

TEST(FanChunks, CoverAllItemsWithoutGapsOnThisMachine) {
    for (std::uint64_t n : {1ull, 4096ull * 3 + 7, 1'000'003ull}) {
        const auto chunks = fan_chunks(n);
        ASSERT_FALSE(chunks.empty());
        EXPECT_LE(chunks.size(), logical_processors());
        std::uint64_t next = 0;
        for (const auto& c : chunks) {
            EXPECT_EQ(c.start, next);
            EXPECT_LT(c.start, c.end);
            next = c.end;
        }
        EXPECT_EQ(next, n);
    }
}

TEST(FanUnitChunks, SplitsWholeUnitsByTheirItems) {
    EXPECT_TRUE(fan_unit_chunks(0, 100).empty());
    EXPECT_TRUE(fan_unit_chunks(10, 0).empty());
    // 64 rows of 100 pixels are one thread's work; 3 rows of a million pixels give 3 chunks at most.
    EXPECT_EQ(fan_unit_chunks(64, 100), (std::vector<ItemRange>{{0, 64}}));
    for (auto [units, per_unit] : {std::pair{3ull, 1'000'000ull}, {1000ull, 6000ull}, {7ull, 4096ull}}) {
        const auto chunks = fan_unit_chunks(units, per_unit);
        ASSERT_FALSE(chunks.empty());
        EXPECT_LE(chunks.size(), std::min<std::uint64_t>(units, logical_processors()));
        std::uint64_t next = 0;
        for (const auto& c : chunks) {
            EXPECT_EQ(c.start, next);
            EXPECT_LT(c.start, c.end);
            next = c.end;
        }
        EXPECT_EQ(next, units);
    }
}

TEST(Crew, RunsEveryJobOnceAcrossManyRuns) {
    for (unsigned workers : {0u, 3u}) {
        Crew crew(workers);
        EXPECT_EQ(crew.size(), workers + 1);
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> hits(37);
            crew.run(hits.size(), [&](std::size_t index) { ++hits[index]; });
            for (const auto& hit : hits) ASSERT_EQ(hit.load(), 1) << "round " << round;
        }
    }
}

TEST(Crew, AFailingJobFailsTheRunAfterTheOthersEnded) {
    Crew crew(2);
    std::atomic<int> finished{0};
    EXPECT_THROW(crew.run(8,
                          [&](std::size_t index) {
                              if (index == 3) throw std::runtime_error("job failed");
                              std::this_thread::sleep_for(std::chrono::milliseconds(5));
                              ++finished;
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 7);
    std::atomic<int> later{0};
    crew.run(4, [&](std::size_t) { ++later; });  // the crew still works after a failure
    EXPECT_EQ(later.load(), 4);
}

// A stack overflow on a worker must still reach the fault handler, which runs on an alternate
// signal stack: every worker has one of its own, like every other thread of the program.
TEST(Crew, EveryWorkerHasAnAlternateSignalStack) {
    Crew crew(3);
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<bool> worker_stacks;
    crew.run(32, [&](std::size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // so that the workers take jobs too
        if (std::this_thread::get_id() == caller) return;
        stack_t current{};
        const bool has_stack = sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
        std::lock_guard lock(mutex);
        worker_stacks.push_back(has_stack);
    });
    ASSERT_FALSE(worker_stacks.empty());
    for (bool has_stack : worker_stacks) EXPECT_TRUE(has_stack);
}

TEST(FanRunChunks, WritesEveryElementOnceInPlace) {
    constexpr std::uint64_t items = 50'000;
    constexpr std::size_t per_item = 3;
    std::vector<std::uint32_t> data(items * per_item, 0);
    std::atomic<int> calls{0};
    fan_run_chunks(std::span(data), per_item, items, [&](std::span<std::uint32_t> piece, std::size_t index) {
        ++calls;
        const std::size_t first = static_cast<std::size_t>(piece.data() - data.data());
        for (std::size_t i = 0; i < piece.size(); ++i) piece[i] += static_cast<std::uint32_t>(first + i);
        EXPECT_LT(index, fan_chunks(items).size());
    });
    EXPECT_EQ(calls.load(), static_cast<int>(fan_chunks(items).size()));
    for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], i) << "element " << i;
}

TEST(FanRunChunks, SmallJobsRunOnTheCallingThreadAndNothingRunsForNoItems) {
    const auto caller = std::this_thread::get_id();
    std::vector<int> data(100);
    int calls = 0;
    fan_run_chunks(std::span(data), 1, 100, [&](std::span<int> piece, std::size_t index) {
        ++calls;
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(piece.size(), 100u);
        EXPECT_EQ(index, 0u);
    });
    fan_run_chunks(std::span(data), 1, 0, [&](std::span<int>, std::size_t) { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(FanRun, ReturnsResultsInChunkOrderWhateverOrderThreadsEndIn) {
    constexpr std::uint64_t items = 4096 * 4;
    const auto results = fan_run(items, [](ItemRange range) {
        // Earlier chunks finish later, so completion order is the reverse of chunk order.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 - static_cast<int>(range.start / 4096) * 5));
        std::vector<std::uint64_t> out(range.size());
        std::iota(out.begin(), out.end(), range.start);
        return out;
    });
    std::vector<std::uint64_t> joined;
    for (const auto& part : results) joined.insert(joined.end(), part.begin(), part.end());
    ASSERT_EQ(joined.size(), items);
    for (std::uint64_t i = 0; i < items; ++i) ASSERT_EQ(joined[i], i);
}

TEST(FanRun, AFailingChunkFailsTheCallerAfterAllChunksEnded) {
    if (fan_chunks(4096 * 2).size() < 2) GTEST_SKIP() << "needs two processors";
    std::atomic<int> finished{0};
    EXPECT_THROW(fan_run(4096 * 2,
                         [&](ItemRange range) {
                             if (range.start != 0) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(30));
                                 ++finished;
                                 return 0;
                             }
                             throw std::runtime_error("chunk failed");
                         }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 1);
}

}  // namespace
}  // namespace nuvra::fan
