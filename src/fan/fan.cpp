#include "fan/fan.h"

#include <algorithm>
#include <thread>

#include "core/thread.h"

namespace nuvra::fan {

unsigned logical_processors() {
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<ItemRange> fan_chunks(std::uint64_t item_count) {
    return fan_chunks_for(item_count, logical_processors());
}

std::vector<ItemRange> fan_chunks_for(std::uint64_t item_count, unsigned processors) {
    std::vector<ItemRange> chunks;
    if (item_count == 0) return chunks;
    const std::uint64_t blocks = item_count / kItemsPerThread;
    const std::uint64_t count = blocks == 0 ? 1 : std::min<std::uint64_t>(blocks, std::max(1u, processors));
    const std::uint64_t length = (item_count + count - 1) / count;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t start = length * i;
        const std::uint64_t end = std::min(item_count, length * (i + 1));
        if (start < end) chunks.push_back({start, end});
    }
    return chunks;
}

namespace detail {

void run_scoped(std::size_t count, bool caller_runs_first, const std::function<void(std::size_t)>& body) {
    std::vector<std::exception_ptr> failures(count);
    auto guarded = [&](std::size_t index) {
        ensure_signal_stack_for_this_thread();  // a fault on this thread must still be reported
        try {
            body(index);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;  // joined on every way out of this block
        threads.reserve(count);
        for (std::size_t i = caller_runs_first ? 1 : 0; i < count; ++i) threads.emplace_back(guarded, i);
        if (caller_runs_first) guarded(0);
    }
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace detail
}  // namespace nuvra::fan
