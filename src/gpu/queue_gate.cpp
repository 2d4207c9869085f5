#include "gpu/queue_gate.h"

#include <algorithm>
#include <cmath>

#include "logging/logging.h"

namespace nuvra::gpu {
namespace {

constexpr const char* kLogTarget = "nuvra::gpu::queue_gate";
constexpr std::uint64_t kSlowWaitNs = 4'000'000;
constexpr std::uint64_t kReportIntervalMs = 1'000;

std::uint64_t pack_wait(std::uint64_t wait_ns, std::uint8_t waiter, std::uint8_t holder) {
    const std::uint64_t micros = std::min<std::uint64_t>(wait_ns / 1000, 0xFFFF'FFFFull);
    return micros << 16 | std::uint64_t{waiter} << 8 | holder;
}

}  // namespace

std::string_view queue_operation_name(std::uint8_t id) {
    switch (id) {
        case 1: return "submit";
        case 2: return "present";
        case 3: return "surface configure";
        default: return "unknown";
    }
}

std::optional<QueueWaitReport> record_slow_wait(QueueGateStats& stats, std::uint64_t wait_ns, std::uint64_t now_ms,
                                                std::uint8_t waiter, std::uint8_t holder) {
    if (wait_ns < kSlowWaitNs) return std::nullopt;
    const std::uint64_t packed = pack_wait(wait_ns, waiter, holder);
    std::uint64_t worst = stats.worst.load();
    while (packed > worst && !stats.worst.compare_exchange_weak(worst, packed)) {
    }
    stats.waits.fetch_add(1);

    std::uint64_t last = stats.last_report_ms.load();
    if (now_ms < last || now_ms - last < kReportIntervalMs) return std::nullopt;
    if (!stats.last_report_ms.compare_exchange_strong(last, now_ms)) return std::nullopt;  // another thread reports
    const std::uint32_t waits = stats.waits.exchange(0);
    const std::uint64_t taken = stats.worst.exchange(0);
    const auto worst_waiter = static_cast<std::uint8_t>(taken >> 8);
    if (worst_waiter < 1 || worst_waiter > 3) return std::nullopt;
    const double waited_ms = static_cast<double>(taken >> 16) / 1000.0;
    return QueueWaitReport{std::round(waited_ms * 10) / 10, queue_operation_name(worst_waiter),
                           queue_operation_name(static_cast<std::uint8_t>(taken)), waits};
}

std::unique_lock<std::mutex> queue_gate_acquire(std::mutex& gate, QueueGateStats& stats, QueueOperation operation) {
    const auto id = static_cast<std::uint8_t>(operation);
    std::unique_lock lock(gate, std::try_to_lock);
    if (lock.owns_lock()) {
        stats.holder.store(id, std::memory_order_relaxed);
        return lock;
    }
    std::uint8_t holder = stats.holder.load(std::memory_order_relaxed);
    if (holder >= 4) holder = 0;
    const auto started = std::chrono::steady_clock::now();
    lock.lock();
    const auto now = std::chrono::steady_clock::now();
    const auto wait = std::max(std::chrono::nanoseconds(0), now - started);
    const auto since_created = std::chrono::duration_cast<std::chrono::milliseconds>(now - stats.created);
    const auto now_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, since_created.count()));
    if (auto report = record_slow_wait(stats, static_cast<std::uint64_t>(wait.count()), now_ms, id, holder)) {
        NUVRA_LOG_DEBUG_F(kLogTarget, ({{"waited_ms", report->waited_ms}, {"waiter", report->waiter},
                                        {"holder", report->holder}, {"waits", report->waits}}),
                          "queue gate: an operation waited for the queue");
    }
    stats.holder.store(id, std::memory_order_relaxed);
    return lock;
}

SubmissionIndex gated_queue_submit(const GatedQueue& queue, std::span<CommandBuffer> buffers) {
    auto lock = queue_gate_acquire(*queue.gate, *queue.stats, QueueOperation::Submit);
    queue.writes_pending->store(false);
    Queue target = queue.queue;
    return target.submit(buffers);
}

SubmissionIndex gated_queue_submit_one(const GatedQueue& queue, CommandBuffer buffer) {
    return gated_queue_submit(queue, std::span(&buffer, 1));
}

SubmissionIndex gated_queue_flush(const GatedQueue& queue) { return gated_queue_submit(queue, {}); }

void gated_queue_write_buffer(const GatedQueue& queue, const Buffer& buffer, std::uint64_t offset,
                              std::span<const std::byte> data) {
    Queue target = queue.queue;
    target.write_buffer(buffer, offset, data);
    queue.writes_pending->store(true);
}

void gated_queue_write_texture(const GatedQueue& queue, const TexelCopyTextureInfo& destination,
                               std::span<const std::byte> data, const TexelCopyBufferLayout& layout, Extent3D size) {
    Queue target = queue.queue;
    target.write_texture(destination, data, layout, size);
    queue.writes_pending->store(true);
}

}  // namespace nuvra::gpu
