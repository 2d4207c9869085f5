// The Katanga hand-off as the render thread runs it: the shared side-by-side ring on the render
// device and the publisher that reads it, started at the size of the pair and stopped (its ring
// drained) when it is left or changes size. Render thread.
#pragma once

#include <cstdint>
#include <optional>

#include "gpu/queue_gate/queue_gate.h"
#include "core/result.h"
#include "gpu/device.h"
#include "native/display/katanga.h"
#include "native/display/shared_texture.h"

namespace nuvra::native::display {

class KatangaSession {
public:
    // The ring of `width` x `height` (both eyes side by side) in `format` and its publisher; the
    // error of whichever could not start (a ring made by then is drained first).
    static Result<KatangaSession> start(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                                        std::uint32_t width, std::uint32_t height, gpu::Format format);

    // Stops the publisher, then waits for the ring's last frames while the device still exists.
    void stop(const gpu::Queue& queue);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // The slot this frame renders into; none while the consumer or the GPU is behind (the frame
    // is dropped for the hand-off).
    std::optional<SharedSbsRing::Slot> begin_frame() { return ring_.begin_frame(); }
    // After the frame's commands were submitted on `queue`: the slot is published and the
    // publisher told the size it carries. An error when the signal could not be queued (nothing
    // is published).
    Result<void> publish(std::uint32_t slot, const gpu::Queue& queue);

private:
    KatangaSession(SharedSbsRing ring, KatangaPublisher publisher, std::uint32_t width, std::uint32_t height);

    SharedSbsRing ring_;
    std::optional<KatangaPublisher> publisher_;  // reset before the ring's release
    std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace nuvra::native::display
