// The gate in front of the one GPU queue. The render thread wraps the device's queue in a
// GatedQueue and hands copies to every part that submits; every submission, presentation and
// surface configuration, on any thread, goes through it. An acquisition that had to wait
// noticeably is counted, the worst wait remembered, and at most once a second a debug line says
// who waited for whom and how long. Staged writes mark the queue as having pending writes; every
// submission carries them, and the frame flushes with an empty submission when it submitted
// nothing else. Depends on core and gpu. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "gpu/device.h"
#include "gpu/surface.h"

namespace nuvra::gpu::queue_gate {

// Operation ids as the statistics and log lines name them.
enum class QueueOperation : std::uint8_t { Unknown = 0, Submit = 1, Present = 2, SurfaceConfigure = 3 };

// "unknown", "submit", "present", "surface configure"; ids of 4 and more are "unknown".
std::string_view queue_operation_name(std::uint8_t id);

// What one report says.
struct QueueWaitReport {
    double waited_ms = 0;  // the worst wait, rounded to one decimal
    std::string_view waiter;
    std::string_view holder;
    std::uint32_t waits = 0;
};

// The slow-wait bookkeeping of one gate. Lock-free: waiters of any thread record into it.
class QueueWaitStats {
public:
    // The bookkeeping of one acquisition that waited `wait_ns`, `now_ms` after the gate was made:
    // below 4 ms nothing; otherwise the worst wait is raised and the count grows, and when
    // 1,000 ms or more passed since the last report, the one thread that moves the report time
    // takes both (resetting them) and gets the report to log, if the worst waiter was a known
    // operation.
    std::optional<QueueWaitReport> record(std::uint64_t wait_ns, std::uint64_t now_ms, std::uint8_t waiter,
                                          std::uint8_t holder);

    // Slow waits since the last report.
    std::uint32_t waits() const { return waits_.load(); }
    // The worst slow wait since the last report: (microseconds, saturated to 32 bits) << 16 |
    // waiter id << 8 | holder id; 0 for none.
    std::uint64_t worst() const { return worst_.load(); }
    // Milliseconds from `created` to the last report; 0 before the first.
    std::uint64_t last_report_ms() const { return last_report_ms_.load(); }
    std::chrono::steady_clock::time_point created() const { return created_; }

private:
    const std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> worst_{0};
    std::atomic<std::uint64_t> last_report_ms_{0};
    std::atomic<std::uint32_t> waits_{0};
};

// The program's handle on the queue; cheap to copy, every copy shares one gate.
class GatedQueue {
public:
    GatedQueue();  // over no queue, until one is assigned
    explicit GatedQueue(gpu::Queue queue);

    // Submits under the gate ("submit"); the submission carries the staged writes, so none is
    // pending afterwards. Returns the submission's index on the queue's timeline.
    gpu::SubmissionIndex submit(std::span<gpu::CommandBuffer> buffers) const;
    gpu::SubmissionIndex submit(gpu::CommandBuffer buffer) const;
    // An empty submission under the gate: sends the staged writes.
    gpu::SubmissionIndex flush() const;

    // Stage a write through the queue; it is pending until the next submission.
    void write_buffer(const gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const;
    void write_texture(const gpu::TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                       const gpu::TexelCopyBufferLayout& layout, gpu::Extent3D size) const;
    // True while a staged write waits for a submission; the frame then flushes.
    bool has_pending_writes() const;

    // Presents `frame` under the gate ("present").
    gpu::SurfaceStatus present(gpu::Surface& surface, gpu::SurfaceFrame frame) const;
    // (Re)configures `surface` under the gate ("surface configure").
    Result<void> configure(gpu::Surface& surface, gpu::Device& device, const gpu::SurfaceConfig& config) const;

    // Runs `work` while holding the gate as `operation`, for other code that uses the queue
    // (presentation through an outside runtime). `work` must not use this gate again.
    template <class Work>
    decltype(auto) with_gate(QueueOperation operation, Work&& work) const {
        const Hold hold = acquire(operation);
        return std::forward<Work>(work)();
    }

    // The queue for what needs no gate: waits on its timeline and completion signals.
    const gpu::Queue& queue() const;
    const QueueWaitStats& wait_stats() const;

private:
    struct State;
    // Holding the gate; released when it ends.
    class Hold {
    public:
        explicit Hold(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}

    private:
        std::unique_lock<std::mutex> lock_;
    };

    // Takes the gate for `operation`. Uncontended: one atomic try and a byte store. A wait of
    // 4 ms or more is counted (see QueueWaitStats::record).
    Hold acquire(QueueOperation operation) const;

    std::shared_ptr<State> state_;
};

}  // namespace nuvra::gpu::queue_gate
