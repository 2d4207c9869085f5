#include "native/display/katanga_session.h"

namespace nuvra::native::display {

Result<KatangaSession> KatangaSession::start(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                                             std::uint32_t width, std::uint32_t height, gpu::Format format) {
    auto ring = SharedSbsRing::create(device, width, height, format);
    if (!ring) return std::unexpected(ring.error());
    auto consumer = ring->take_consumer();
    auto publisher = KatangaPublisher::start(
        {.ring = std::move(*consumer), .device = &device, .queue = queue, .eye_width = width / 2, .eye_height = height});
    if (!publisher) {
        ring->release(queue.queue());
        return std::unexpected(publisher.error());
    }
    return KatangaSession(std::move(*ring), std::move(*publisher), width, height);
}

KatangaSession::KatangaSession(SharedSbsRing ring, KatangaPublisher publisher, std::uint32_t width, std::uint32_t height)
    : ring_(std::move(ring)), publisher_(std::move(publisher)), width_(width), height_(height) {}

void KatangaSession::stop(const gpu::Queue& queue) {
    publisher_.reset();
    ring_.release(queue);
}

Result<void> KatangaSession::publish(std::uint32_t slot, const gpu::Queue& queue) {
    if (auto published = ring_.publish(slot, queue); !published) return published;
    if (publisher_) publisher_->set_rendered_size(ring_.width(), ring_.height());
    return {};
}

}  // namespace nuvra::native::display
