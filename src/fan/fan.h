// src/fan/fan.h: splits per-item CPU work into a few contiguous chunks and runs them on
// short-lived scoped threads, at most one per logical processor; small jobs stay on the caller.
// Depends on nothing. Any thread may call; the caller blocks until every chunk has run, and no
// thread outlives the call. Chunks never overlap, so operations need no lock for their slice;
// anything else they share must be read-only or synchronised by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/assert.h"

namespace nuvra::fan {

// Half-open range [start, end) of item indices.
struct ItemRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t size() const { return end - start; }
    bool operator==(const ItemRange&) const = default;
};

// A job gets one more thread for each full block of this many items (below it: no thread).
inline constexpr std::uint64_t kItemsPerThread = 4096;

// The system's logical processor count, read on every call; 0 is reported as 1.
unsigned logical_processors();

// The chunk list for `item_count` items on this machine: one chunk below 4,096 items, else
// min(item_count / 4,096, processors) chunks of ceil(item_count / count) items, the last one
// shorter; empty chunks are left out, so 0 items give an empty list. Never fails.
std::vector<ItemRange> fan_chunks(std::uint64_t item_count);

// The same split for a given processor count (0 counts as 1).
std::vector<ItemRange> fan_chunks_for(std::uint64_t item_count, unsigned processors);

// The split of `unit_count` units (rows, bands) of `items_per_unit` items each: as many chunks
// as `fan_chunks` gives for all their items, but at most one per unit, each a run of whole units
// of near-equal length. Empty for no units or no items.
std::vector<ItemRange> fan_unit_chunks(std::uint64_t unit_count, std::uint64_t items_per_unit);

namespace detail {
// Runs body(0) ... body(count - 1), each on its own scoped thread; with `caller_runs_first`
// the calling thread runs body(0) itself. Waits for all of them. An exception thrown by a body
// is rethrown on the caller once every thread has ended (the first one in index order); a
// thread that cannot be started throws std::system_error after the started ones have ended.
void run_scoped(std::size_t count, bool caller_runs_first, const std::function<void(std::size_t)>& body);
}  // namespace detail

// Runs `op(piece, chunk_index)` over `data`, which holds `elements_per_item` elements per item
// for `item_count` items. One chunk: the whole slice on the calling thread. Several: the slice
// is cut into pieces of elements_per_item * (length of the first chunk) elements, the last piece
// taking what remains, and each piece runs on its own unnamed thread while the caller waits.
template <class T, class Op>
void fan_run_chunks(std::span<T> data, std::size_t elements_per_item, std::uint64_t item_count, Op&& op) {
    const std::vector<ItemRange> chunks = fan_chunks(item_count);
    if (chunks.empty()) return;
    if (chunks.size() == 1) {
        op(data, std::size_t{0});
        return;
    }
    const std::size_t piece = elements_per_item * static_cast<std::size_t>(chunks.front().size());
    NUVRA_ASSERT(piece > 0, "chunk size must be non-zero");
    detail::run_scoped(chunks.size(), false, [&](std::size_t index) {
        const std::size_t begin = std::min(data.size(), piece * index);
        const std::size_t length = index + 1 == chunks.size() ? data.size() - begin
                                                               : std::min(piece, data.size() - begin);
        op(data.subspan(begin, length), index);
    });
}

// Runs `job(range)` for every chunk of `item_count` items and returns the results in chunk
// order. One chunk runs on the calling thread alone; with several, the caller runs the first
// and one scoped thread runs each other chunk.
template <class Job>
auto fan_run(std::uint64_t item_count, Job&& job) -> std::vector<std::invoke_result_t<Job&, ItemRange>> {
    using R = std::invoke_result_t<Job&, ItemRange>;
    const std::vector<ItemRange> chunks = fan_chunks(item_count);
    std::vector<R> results(chunks.size());
    if (chunks.size() == 1) {
        results[0] = job(chunks[0]);
    } else if (!chunks.empty()) {
        detail::run_scoped(chunks.size(), true, [&](std::size_t index) { results[index] = job(chunks[index]); });
    }
    return results;
}

// Runs `job(units)` for every chunk of `fan_unit_chunks`: a single chunk on the calling thread,
// several with the caller running the first and one scoped thread each for the others.
template <class Job>
void fan_run_units(std::uint64_t unit_count, std::uint64_t items_per_unit, Job&& job) {
    const std::vector<ItemRange> chunks = fan_unit_chunks(unit_count, items_per_unit);
    if (chunks.size() == 1) {
        job(chunks[0]);
    } else if (!chunks.empty()) {
        detail::run_scoped(chunks.size(), true, [&](std::size_t index) { job(chunks[index]); });
    }
}

// Runs `body(0)` ... `body(count - 1)` at once, each on its own scoped thread (the caller runs
// body(0)), and waits for all; for work already dealt into `count` lists. Failures as `fan_run`.
inline void run_each(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 1) body(0);
    else if (count > 1) detail::run_scoped(count, true, body);
}

// A crew of worker threads kept for a sequence of fanned-out jobs (every band of a picture), so
// that each job does not start and end its threads again. The crew's owner calls `run` from one
// thread at a time and takes part in the work; the workers end when the crew is destroyed. A
// worker that cannot be started leaves the crew smaller (down to the caller alone).
class Crew {
public:
    explicit Crew(unsigned workers);
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew();

    unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }  // with the caller

    // Runs job(0) ... job(count - 1), spread over the caller and the workers, and waits for all of
    // them. The first exception a job throws is rethrown here once every job has ended.
    void run(std::size_t count, const std::function<void(std::size_t)>& job);

private:
    void work();
    void take_jobs(const std::function<void(std::size_t)>* job, std::size_t count);

    std::mutex mutex_;  // leaf lock, guards the fields below up to the atomics
    std::condition_variable wake_, done_;
    std::uint64_t generation_ = 0;
    bool is_stopping_ = false;
    unsigned busy_ = 0;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0;
    std::exception_ptr failure_;
    std::atomic<std::size_t> next_{0};
    std::vector<std::jthread> workers_;
};

}  // namespace nuvra::fan
