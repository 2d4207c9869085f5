// src/gpu/queue_gate.h: the gate in front of the one GPU queue. Every submission, presentation
// and surface configuration, on any thread, takes the gate first; an acquisition that had to
// wait noticeably is counted, the worst wait remembered, and at most once a second a debug line
// says who waited for whom and how long. Staged writes set `writes_pending`; every gated
// submission clears it (a submission carries the staged writes), and the frame flushes with an
// empty submission when it submitted nothing else. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "gpu/device.h"

namespace nuvra::gpu {

// Operation ids as the statistics and log lines name them.
enum class QueueOperation : std::uint8_t { Unknown = 0, Submit = 1, Present = 2, SurfaceConfigure = 3 };

// "unknown", "submit", "present", "surface configure"; ids of 4 and more are "unknown".
std::string_view queue_operation_name(std::uint8_t id);

struct QueueGateStats {
    std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
    // The worst slow wait since the last report: (microseconds, saturated to 32 bits) << 16 |
    // waiter id << 8 | holder id; 0 for none.
    std::atomic<std::uint64_t> worst{0};
    std::atomic<std::uint64_t> last_report_ms{0};  // since `created`
    std::atomic<std::uint32_t> waits{0};           // slow waits since the last report
    std::atomic<std::uint8_t> holder{0};           // operation that most recently took the gate
};

// The program's handle on the queue; cheap to copy, every member shared.
struct GatedQueue {
    Queue queue;
    std::shared_ptr<std::mutex> gate = std::make_shared<std::mutex>();  // guards no data: holding it = using the queue
    std::shared_ptr<QueueGateStats> stats = std::make_shared<QueueGateStats>();
    std::shared_ptr<std::atomic<bool>> writes_pending = std::make_shared<std::atomic<bool>>(false);

    GatedQueue() = default;
    explicit GatedQueue(Queue q) : queue(std::move(q)) {}
};

// Takes the gate for `operation`; the gate is released when the lock ends. Uncontended: one
// atomic try and a byte store. A wait of 4 ms or more is counted (see record_slow_wait).
std::unique_lock<std::mutex> queue_gate_acquire(std::mutex& gate, QueueGateStats& stats, QueueOperation operation);

// Submits under the gate (operation "submit"), clearing `writes_pending` first.
SubmissionIndex gated_queue_submit(const GatedQueue& queue, std::span<CommandBuffer> buffers);
SubmissionIndex gated_queue_submit_one(const GatedQueue& queue, CommandBuffer buffer);
// An empty submission under the gate: sends the staged writes.
SubmissionIndex gated_queue_flush(const GatedQueue& queue);

// Stage a write through the queue and set `writes_pending`.
void gated_queue_write_buffer(const GatedQueue& queue, const Buffer& buffer, std::uint64_t offset,
                              std::span<const std::byte> data);
void gated_queue_write_texture(const GatedQueue& queue, const TexelCopyTextureInfo& destination,
                               std::span<const std::byte> data, const TexelCopyBufferLayout& layout, Extent3D size);

// What one report says.
struct QueueWaitReport {
    double waited_ms = 0;       // the worst wait, rounded to one decimal
    std::string_view waiter;
    std::string_view holder;
    std::uint32_t waits = 0;
};

// The bookkeeping of one acquisition that waited `wait_ns`, `now_ms` after the gate was made:
// below 4 ms nothing; otherwise the worst wait is raised and the count grows, and when 1,000 ms
// or more passed since the last report, the one thread that moves the report time takes both
// (resetting them) and gets the report to log, if the worst waiter was a known operation.
std::optional<QueueWaitReport> record_slow_wait(QueueGateStats& stats, std::uint64_t wait_ns, std::uint64_t now_ms,
                                                std::uint8_t waiter, std::uint8_t holder);

}  // namespace nuvra::gpu
