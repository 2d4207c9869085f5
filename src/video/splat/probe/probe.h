// src/video/splat/probe/probe.h: the depth probe of an installed splat scene. The render
// thread posts a ray into the scene's probe slot; the scene's own "nuvra-splat-probe" thread
// answers it against the shared cloud and spatial index (the distance at which the scene becomes
// opaque along the ray, or a miss) so that placing the focus never stalls a frame. Depends on
// video/splat. The slot may be used from any thread; the probe body runs on its own thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "video/splat/cloud/cloud.h"
#include "video/splat/spatial/spatial.h"

namespace nuvra::video::splat::probe {

// A ray in scene units: origin + t × direction for t in (near, far].
struct ProbeRequest {
    std::array<float, 3> origin{};
    std::array<float, 3> direction{};
    float near = 0;
    float far = 0;
};

struct ProbeAnswer {
    enum class Kind : std::uint8_t { None, Miss, Hit };
    Kind kind = Kind::None;  // None: nothing answered yet
    float distance = 0;      // of a hit, in units of the direction's length
    std::uint32_t request_serial = 0;  // the request this answers
};

// Shared by the render thread and the probe thread. A newer request replaces one not yet taken.
class SplatProbeSlot {
public:
    // Posts a request and wakes the probe thread; returns the request's serial.
    std::uint32_t post(const ProbeRequest& request);
    // The latest answer (kind None before any).
    ProbeAnswer answer() const;
    // Asks the probe thread to end and wakes it.
    void request_stop();

    // For the probe thread: waits until there is a request or a stop; none means stop.
    std::optional<std::pair<ProbeRequest, std::uint32_t>> wait_for_request();
    void store_answer(const ProbeAnswer& answer);

private:
    mutable std::mutex mutex_;  // leaf lock, guards the fields below
    std::optional<ProbeRequest> pending_;
    std::uint32_t serial_ = 0;
    bool is_stopping_ = false;
    ProbeAnswer answer_;
    std::atomic<std::uint32_t> wake_{0};  // bumped on every post and stop; the thread sleeps on it
};

// The body of "nuvra-splat-probe": answers requests until the slot is stopped.
void splat_probe_main(std::shared_ptr<const video::splat::SplatCloud> cloud,
                      std::shared_ptr<const video::splat::SplatSpatialIndex> index,
                      std::shared_ptr<SplatProbeSlot> slot);

}  // namespace nuvra::video::splat::probe
