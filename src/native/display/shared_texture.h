// SharedSbsRing: the hand-off of the side-by-side picture from the render thread to an output
// that runs on a thread of its own (the Katanga publisher). Three GPU textures on the render
// device, a producer fence (a timeline semaphore the render thread's submissions signal) and a
// consumer fence (signalled after the consumer's copy), and one published word naming the newest
// finished slot. Neither side waits for the other on the render thread: a producer that finds
// the next slot still in the consumer's hands, or its previous frame unfinished on the GPU, drops
// the frame. One producer (the render thread) and one consumer thread per ring.
// Log target `nuvra::native::display::shared_texture`.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/result.h"
#include "gpu/completion.h"
#include "gpu/device.h"
#include "gpu/resources.h"

namespace nuvra::native::display {

inline constexpr std::uint32_t kRingSlots = 3;
// The completed value a fence reports once its device is lost.
inline constexpr std::uint64_t kFenceLost = UINT64_MAX;

// The published word: slot index in bits 63..48, the producer fence value in bits 47..0.
constexpr std::uint64_t pack_latest(std::uint32_t slot, std::uint64_t value) {
    return (static_cast<std::uint64_t>(slot) << 48) | (value & 0xFFFF'FFFF'FFFFull);
}
struct PublishedFrame {
    std::uint32_t slot = 0;
    std::uint64_t value = 0;
    bool operator==(const PublishedFrame&) const = default;
};
// None for a slot index above 2 (nothing published). Value 0 is "nothing yet".
std::optional<PublishedFrame> unpack_latest(std::uint64_t word);

// The producer's slot and fence bookkeeping, without the GPU. Render thread.
class RingSchedule {
public:
    // The slot this frame renders into, or none when the frame is dropped for this output: the
    // consumer still reads the next slot, or the previous frame has not finished on the GPU
    // (unless the consumer fence reads `kFenceLost`).
    std::optional<std::uint32_t> take_slot(std::uint64_t producer_completed, std::uint64_t consumer_completed);
    // The fence value that publishes `slot` (the last one plus one); the slot keeps it.
    std::uint64_t publish(std::uint32_t slot);
    std::uint64_t last_signaled() const { return last_signaled_; }
    std::uint64_t slot_value(std::uint32_t slot) const { return slot_values_.at(slot); }

private:
    std::array<std::uint64_t, kRingSlots> slot_values_{};  // 0: never published
    std::uint64_t last_signaled_ = 0;
    std::uint32_t next_slot_ = 0;
};

struct RingShared;

// The consumer's end of a ring, taken once. Consumer thread.
class RingConsumer {
public:
    RingConsumer() = default;
    explicit RingConsumer(std::shared_ptr<RingShared> shared) : shared_(std::move(shared)) {}
    bool valid() const { return shared_ != nullptr; }

    // The newest published frame above the last one copied, or none.
    std::optional<PublishedFrame> poll() const;
    // Waits (at most `timeout_s` seconds, 0: one look) until the producer's GPU work for `frame` is done.
    bool wait_rendered(const PublishedFrame& frame, std::uint32_t timeout_s) const;
    const gpu::Texture& texture(std::uint32_t slot) const;
    std::uint32_t width() const;
    std::uint32_t height() const;
    gpu::Format format() const;
    // After the copy of `frame` was submitted on `queue`: signals the consumer fence with its
    // value, so the producer may reuse the slot once the copy ran. An error when the signal failed
    // (the frame then stays the newest one and is tried again).
    Result<void> release(const PublishedFrame& frame, const gpu::Queue& queue);
    // Waits for the copy released with `frame` (at most `timeout_s` seconds).
    bool wait_released(const PublishedFrame& frame, std::uint32_t timeout_s) const;

private:
    std::shared_ptr<RingShared> shared_;
    std::uint64_t last_copied_ = 0;
};

class SharedSbsRing {
public:
    // Three render-target textures of `width` x `height` in `format` (label "shared-sbs-ring")
    // and the two fences; the error names what could not be made.
    static Result<SharedSbsRing> create(gpu::Device& device, std::uint32_t width, std::uint32_t height, gpu::Format format);

    SharedSbsRing(SharedSbsRing&&) noexcept;
    SharedSbsRing& operator=(SharedSbsRing&&) noexcept;
    ~SharedSbsRing();

    std::uint32_t width() const;
    std::uint32_t height() const;
    gpu::Format format() const;

    // The consumer's end; none when it was taken before.
    std::optional<RingConsumer> take_consumer();

    // Producer, once per output frame: the slot to render into (none: dropped this frame).
    struct Slot {
        std::uint32_t index;
        const gpu::Texture& texture;
        const gpu::TextureView& view;
    };
    std::optional<Slot> begin_frame();
    // After the frame's commands were submitted on `queue`: signals the producer fence and
    // publishes the slot. An error when the signal could not be queued (nothing is published).
    Result<void> publish(std::uint32_t slot, const gpu::Queue& queue);
    const RingSchedule& schedule() const { return schedule_; }

    // The drain before the ring is dropped, after its consumer was stopped: waits (about 2.5 s at
    // most) until the queue and the producer fence have caught up, logging what did not.
    void release(const gpu::Queue& queue);

private:
    explicit SharedSbsRing(std::shared_ptr<RingShared> shared);
    std::shared_ptr<RingShared> shared_;
    RingSchedule schedule_;
    bool consumer_taken_ = false;
};

}  // namespace nuvra::native::display
