#include "native/display/shared_texture.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "logging/logging.h"

namespace nuvra::native::display {

constexpr const char* kLogTarget = "nuvra::native::display::shared_texture";

struct RingShared {
    std::array<gpu::Texture, kRingSlots> textures;
    std::array<gpu::TextureView, kRingSlots> views;
    gpu::CompletionFence producer, consumer;
    std::atomic<std::uint64_t> latest{0};
    std::uint32_t width = 0, height = 0;
    gpu::Format format = gpu::Format::Bgra8Unorm;
};

std::optional<PublishedFrame> unpack_latest(std::uint64_t word) {
    const auto slot = static_cast<std::uint32_t>(word >> 48);
    if (slot >= kRingSlots) return std::nullopt;
    return PublishedFrame{slot, word & 0xFFFF'FFFF'FFFFull};
}

std::optional<std::uint32_t> RingSchedule::take_slot(std::uint64_t producer_completed, std::uint64_t consumer_completed) {
    const std::uint32_t slot = next_slot_;
    if (slot_values_[slot] != 0 && consumer_completed < slot_values_[slot]) return std::nullopt;
    if (consumer_completed != kFenceLost && producer_completed < last_signaled_) return std::nullopt;
    next_slot_ = (slot + 1) % kRingSlots;
    return slot;
}

std::uint64_t RingSchedule::publish(std::uint32_t slot) {
    ++last_signaled_;
    slot_values_.at(slot) = last_signaled_;
    return last_signaled_;
}

std::optional<PublishedFrame> RingConsumer::poll() const {
    const auto frame = unpack_latest(shared_->latest.load(std::memory_order_acquire));
    if (!frame || frame->value <= last_copied_) return std::nullopt;
    return frame;
}

bool RingConsumer::wait_rendered(const PublishedFrame& frame, std::uint32_t timeout_s) const {
    return gpu::wait_on_completion_event(shared_->producer, frame.value, timeout_s);
}

const gpu::Texture& RingConsumer::texture(std::uint32_t slot) const { return shared_->textures.at(slot); }
std::uint32_t RingConsumer::width() const { return shared_->width; }
std::uint32_t RingConsumer::height() const { return shared_->height; }
gpu::Format RingConsumer::format() const { return shared_->format; }

Result<void> RingConsumer::release(const PublishedFrame& frame, const gpu::Queue& queue) {
    if (auto signalled = gpu::signal_completion_fence(shared_->consumer, queue, frame.value); !signalled)
        return fail_with_context("the consumer fence could not be signalled", signalled.error());
    last_copied_ = frame.value;
    return {};
}

bool RingConsumer::wait_released(const PublishedFrame& frame, std::uint32_t timeout_s) const {
    return gpu::wait_on_completion_event(shared_->consumer, frame.value, timeout_s);
}

SharedSbsRing::SharedSbsRing(std::shared_ptr<RingShared> shared) : shared_(std::move(shared)) {}
SharedSbsRing::SharedSbsRing(SharedSbsRing&&) noexcept = default;
SharedSbsRing& SharedSbsRing::operator=(SharedSbsRing&&) noexcept = default;
SharedSbsRing::~SharedSbsRing() = default;

Result<SharedSbsRing> SharedSbsRing::create(gpu::Device& device, std::uint32_t width, std::uint32_t height, gpu::Format format) {
    auto shared = std::make_shared<RingShared>();
    shared->width = width;
    shared->height = height;
    shared->format = format;
    for (std::uint32_t i = 0; i < kRingSlots; ++i) {
        auto texture = device.create_texture(
            {.label = "shared-sbs-ring",
             .size = {width, height, 1},
             .format = format,
             .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
        if (!texture) return fail_with_context("shared ring: texture", texture.error());
        auto view = texture->create_view();
        if (!view) return fail_with_context("shared ring: texture view", view.error());
        shared->textures[i] = std::move(*texture);
        shared->views[i] = std::move(*view);
    }
    auto producer = gpu::create_completion_fence(device);
    if (!producer) return fail_with_context("shared ring: producer fence", producer.error());
    auto consumer = gpu::create_completion_fence(device);
    if (!consumer) return fail_with_context("shared ring: consumer fence", consumer.error());
    shared->producer = std::move(*producer);
    shared->consumer = std::move(*consumer);
    return SharedSbsRing(std::move(shared));
}

std::uint32_t SharedSbsRing::width() const { return shared_->width; }
std::uint32_t SharedSbsRing::height() const { return shared_->height; }
gpu::Format SharedSbsRing::format() const { return shared_->format; }

std::optional<RingConsumer> SharedSbsRing::take_consumer() {
    if (std::exchange(consumer_taken_, true)) return std::nullopt;
    return RingConsumer(shared_);
}

std::optional<SharedSbsRing::Slot> SharedSbsRing::begin_frame() {
    const auto slot = schedule_.take_slot(shared_->producer.completed_value(), shared_->consumer.completed_value());
    if (!slot) return std::nullopt;
    return Slot{*slot, shared_->textures[*slot], shared_->views[*slot]};
}

Result<void> SharedSbsRing::publish(std::uint32_t slot, const gpu::Queue& queue) {
    const std::uint64_t value = schedule_.last_signaled() + 1;
    if (auto signalled = gpu::signal_completion_fence(shared_->producer, queue, value); !signalled)
        return fail_with_context("the producer fence could not be signalled", signalled.error());
    schedule_.publish(slot);
    shared_->latest.store(pack_latest(slot, value), std::memory_order_release);
    return {};
}

void SharedSbsRing::release(const gpu::Queue& queue) {
    if (!shared_) return;
    using namespace std::chrono;
    const auto start = steady_clock::now();
    if (!queue.wait(queue.last_submitted(), milliseconds(500)))
        NUVRA_LOG_WARN(kLogTarget, "shared ring: the queue did not drain before release: the GPU did not finish within 500 ms");
    const std::uint64_t target = schedule_.last_signaled();
    while (shared_->producer.completed_value() < target && steady_clock::now() - start < milliseconds(2500))
        std::this_thread::sleep_for(milliseconds(2));
    if (shared_->producer.completed_value() < target)
        NUVRA_LOG_WARN(kLogTarget,
                       "shared ring: the producer fence did not catch up before release: RingFenceState {{ last_signaled: {}, "
                       "producer_completed: {}, consumer_completed: {} }}",
                       target, shared_->producer.completed_value(), shared_->consumer.completed_value());
}

}  // namespace nuvra::native::display
