// The Katanga publisher: hands the two views to an outside viewer through the shared memory of
// katanga_wire.h. Its thread "katanga-publisher" takes each new frame from a SharedSbsRing (the
// two eyes side by side), copies it to the CPU, writes it centred into the shared picture with
// black around it and posts the frame-ready semaphore. Started and stopped by the render thread.
// Log target `nuvra::native::display::katanga`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "gpu/device.h"
#include "gpu/queue_gate/queue_gate.h"
#include "native/display/katanga_wire.h"
#include "native/display/shared_texture.h"

namespace nuvra::native::display {

struct KatangaStart {
    RingConsumer ring;
    gpu::Device* device = nullptr;
    gpu::queue_gate::GatedQueue queue;
    std::uint32_t eye_width = 0, eye_height = 0;  // the published picture is two eyes wide
    std::string mapping_name{katanga::kMappingName};
    std::string frame_ready_name{katanga::kFrameReadyName};
};

class KatangaPublisher {
public:
    // Opens (or creates, mode 0600) the shared memory and the semaphore, starts the thread and
    // waits for its first answer. Errors: "no shared memory for the hand-off: ...", "the
    // mapping {name} belongs to another user", "publisher thread failed to start", ...
    static Result<KatangaPublisher> start(KatangaStart start);

    KatangaPublisher(KatangaPublisher&&) noexcept;
    KatangaPublisher& operator=(KatangaPublisher&&) noexcept;
    // Stops and joins the thread; the shared objects stay for the viewer.
    ~KatangaPublisher();

    // What the producer renders into the ring (both eyes side by side); render thread.
    void set_rendered_size(std::uint32_t width, std::uint32_t height);
    std::uint64_t frames_published() const;

    struct State;

private:
    explicit KatangaPublisher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nuvra::native::display
