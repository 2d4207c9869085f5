#include "gpu/queue_gate/queue_gate.h"

#include <algorithm>
#include <cmath>

#include "logging/logging.h"

namespace nuvra::gpu::queue_gate {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::queue_gate";
constexpr std::uint64_t kSlowWaitNs = 4'000'000;
constexpr std::uint64_t kReportIntervalMs = 1'000;

std::uint64_t pack_wait(std::uint64_t wait_ns, std::uint8_t waiter, std::uint8_t holder) {
    const std::uint64_t micros = std::min<std::uint64_t>(wait_ns / 1000, 0xFFFF'FFFFull);
    return micros << 16 | std::uint64_t{waiter} << 8 | holder;
}

}  // namespace

struct GatedQueue::State {
    gpu::Queue queue;
    std::mutex gate;                      // guards no data: holding it = using the queue
    std::atomic<std::uint8_t> holder{0};  // operation that most recently took the gate
    std::atomic<bool> writes_pending{false};
    QueueWaitStats stats;
};

std::string_view queue_operation_name(std::uint8_t id) {
    switch (id) {
        case 1: return "submit";
        case 2: return "present";
        case 3: return "surface configure";
        default: return "unknown";
    }
}

std::optional<QueueWaitReport> QueueWaitStats::record(std::uint64_t wait_ns, std::uint64_t now_ms,
                                                      std::uint8_t waiter, std::uint8_t holder) {
    if (wait_ns < kSlowWaitNs) return std::nullopt;
    const std::uint64_t packed = pack_wait(wait_ns, waiter, holder);
    std::uint64_t worst = worst_.load();
    while (packed > worst && !worst_.compare_exchange_weak(worst, packed)) {
    }
    waits_.fetch_add(1);

    std::uint64_t last = last_report_ms_.load();
    if (now_ms < last || now_ms - last < kReportIntervalMs) return std::nullopt;
    if (!last_report_ms_.compare_exchange_strong(last, now_ms)) return std::nullopt;  // another thread reports
    const std::uint32_t waits = waits_.exchange(0);
    const std::uint64_t taken = worst_.exchange(0);
    const auto worst_waiter = static_cast<std::uint8_t>(taken >> 8);
    if (worst_waiter < 1 || worst_waiter > 3) return std::nullopt;
    const double waited_ms = static_cast<double>(taken >> 16) / 1000.0;
    return QueueWaitReport{std::round(waited_ms * 10) / 10, queue_operation_name(worst_waiter),
                           queue_operation_name(static_cast<std::uint8_t>(taken)), waits};
}

GatedQueue::GatedQueue() : state_(std::make_shared<State>()) {}

GatedQueue::GatedQueue(gpu::Queue queue) : GatedQueue() { state_->queue = std::move(queue); }

GatedQueue::Hold GatedQueue::acquire(QueueOperation operation) const {
    State& state = *state_;
    const auto id = static_cast<std::uint8_t>(operation);
    std::unique_lock lock(state.gate, std::try_to_lock);
    if (lock.owns_lock()) {
        state.holder.store(id, std::memory_order_relaxed);
        return Hold(std::move(lock));
    }
    std::uint8_t holder = state.holder.load(std::memory_order_relaxed);
    if (holder >= 4) holder = 0;
    const auto started = std::chrono::steady_clock::now();
    lock.lock();
    const auto now = std::chrono::steady_clock::now();
    const auto wait = std::max(std::chrono::nanoseconds(0), now - started);
    const auto since_created = std::chrono::duration_cast<std::chrono::milliseconds>(now - state.stats.created());
    const auto now_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, since_created.count()));
    if (auto report = state.stats.record(static_cast<std::uint64_t>(wait.count()), now_ms, id, holder)) {
        NUVRA_LOG_DEBUG_F(kLogTarget, ({{"waited_ms", report->waited_ms}, {"waiter", report->waiter},
                                        {"holder", report->holder}, {"waits", report->waits}}),
                          "queue gate: an operation waited for the queue");
    }
    state.holder.store(id, std::memory_order_relaxed);
    return Hold(std::move(lock));
}

gpu::SubmissionIndex GatedQueue::submit(std::span<gpu::CommandBuffer> buffers) const {
    const Hold hold = acquire(QueueOperation::Submit);
    state_->writes_pending.store(false);
    return state_->queue.submit(buffers);
}

gpu::SubmissionIndex GatedQueue::submit(gpu::CommandBuffer buffer) const { return submit(std::span(&buffer, 1)); }

gpu::SubmissionIndex GatedQueue::flush() const { return submit(std::span<gpu::CommandBuffer>()); }

void GatedQueue::write_buffer(const gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const {
    state_->queue.write_buffer(buffer, offset, data);
    state_->writes_pending.store(true);
}

void GatedQueue::write_texture(const gpu::TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                               const gpu::TexelCopyBufferLayout& layout, gpu::Extent3D size) const {
    state_->queue.write_texture(destination, data, layout, size);
    state_->writes_pending.store(true);
}

bool GatedQueue::has_pending_writes() const { return state_->writes_pending.load(); }

gpu::SurfaceStatus GatedQueue::present(gpu::Surface& surface, gpu::SurfaceFrame frame) const {
    const Hold hold = acquire(QueueOperation::Present);
    return surface.present(std::move(frame));
}

Result<void> GatedQueue::configure(gpu::Surface& surface, gpu::Device& device, const gpu::SurfaceConfig& config) const {
    const Hold hold = acquire(QueueOperation::SurfaceConfigure);
    return surface.configure(device, config);
}

const gpu::Queue& GatedQueue::queue() const { return state_->queue; }

const QueueWaitStats& GatedQueue::wait_stats() const { return state_->stats; }

}  // namespace nuvra::gpu::queue_gate
