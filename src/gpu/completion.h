// src/gpu/completion.h: waiting for one particular submission with a time-out. A user keeps a
// completion fence (a timeline semaphore of the device) and a counter beside its work: after each
// submission it wants to wait for, it raises the counter and signals the fence with the new value
// right after the submission (outside the queue gate); when it needs the result it waits for that
// value with its time-out, and on false reports that the GPU did not finish in time. Without a
// fence (creation failed) the user polls the queue instead. Failures come back as errors and are
// not logged here. Any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"
#include "gpu/device.h"

namespace nuvra::gpu {

namespace detail {
struct CompletionFenceImpl;
}

class CompletionFence {
public:
    CompletionFence();
    CompletionFence(CompletionFence&&) noexcept;
    CompletionFence& operator=(CompletionFence&&) noexcept;
    ~CompletionFence();
    std::uint64_t completed_value() const;

private:
    friend struct detail::Access;
    std::shared_ptr<detail::CompletionFenceImpl> impl_;
};

// A fence at value 0. Error: "completion fence creation failed (VkResult {code})".
Result<CompletionFence> create_completion_fence(Device& device);

// Sets the fence to `value` once the GPU has finished everything submitted to `queue` before.
// Error "completion fence signal failed (VkResult {code})" when the signal could not be queued;
// the submission is then not waitable.
Result<void> signal_completion_fence(const CompletionFence& fence, const Queue& queue, std::uint64_t value);

// Waits until the fence reaches `value`, at most `timeout_s` seconds (0: one look). True only when
// it was reached; false on a time-out or a failed wait. A time-out is not logged here.
bool wait_on_completion_event(const CompletionFence& fence, std::uint64_t value, std::uint32_t timeout_s);

}  // namespace nuvra::gpu
