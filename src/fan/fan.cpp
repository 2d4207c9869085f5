#include "fan/fan.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>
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

std::vector<ItemRange> fan_unit_chunks(std::uint64_t unit_count, std::uint64_t items_per_unit) {
    std::vector<ItemRange> chunks;
    if (unit_count == 0 || items_per_unit == 0) return chunks;
    const std::uint64_t items = unit_count > std::numeric_limits<std::uint64_t>::max() / items_per_unit
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : unit_count * items_per_unit;
    const std::uint64_t count = std::min<std::uint64_t>(fan_chunks(items).size(), unit_count);
    const std::uint64_t length = (unit_count + count - 1) / count;
    for (std::uint64_t start = 0; start < unit_count; start += length)
        chunks.push_back({start, std::min(unit_count, start + length)});
    return chunks;
}

Crew::Crew(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // the caller and the workers already started do the work
        }
    }
}

Crew::~Crew() {
    {
        std::lock_guard lock(mutex_);
        is_stopping_ = true;
    }
    wake_.notify_all();
    workers_.clear();  // joins
}

void Crew::take_jobs(const std::function<void(std::size_t)>* job, std::size_t count) {
    if (!job) return;
    while (true) {
        const std::size_t index = next_.fetch_add(1);
        if (index >= count) return;
        try {
            (*job)(index);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
        }
    }
}

void Crew::work() {
    ensure_signal_stack_for_this_thread();  // a fault on this thread must still be reported
    std::uint64_t seen = 0;
    while (true) {
        const std::function<void(std::size_t)>* job = nullptr;
        std::size_t count = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return is_stopping_ || generation_ != seen; });
            if (is_stopping_) return;
            seen = generation_;
            // Taken with busy_ raised: the caller cannot start another job until this one ends.
            job = job_;
            count = count_;
            ++busy_;
        }
        take_jobs(job, count);
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        done_.notify_one();
    }
}

void Crew::run(std::size_t count, const std::function<void(std::size_t)>& job) {
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        count_ = count;
        failure_ = nullptr;
        next_.store(0);
        ++generation_;
    }
    wake_.notify_all();
    take_jobs(&job, count);
    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex_);
        // Every job is taken once next_ passed count; wait for the workers still running one.
        done_.wait(lock, [&] { return busy_ == 0; });
        failure = std::exchange(failure_, nullptr);
        job_ = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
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
