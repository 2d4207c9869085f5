// src/video/splat/probe/probe.h: the depth probe of an installed splat scene: the distance of the
// scene's surface around a point of an eye's picture, the median of the hits of rays through nine
// pixels around it. Each installed scene keeps a "nuvra-splat-probe" thread with a one-job slot,
// so the render thread only posts a job and reads the answer later; callers without the thread
// probe inline. The slot may be used from any thread; the probe itself reads the shared cloud and
// index without locks.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "video/splat/camera/camera.h"
#include "video/splat/cloud/cloud.h"
#include "video/splat/spatial/spatial.h"

namespace nuvra::video::splat::probe {

struct SplatProbeJob {
    StereoCamera camera;
    std::array<float, 2> center{};     // pixels from the view's top-left corner
    std::array<float, 2> view_size{};  // the view's width and height in pixels
    float radius = 0;                  // spread of the nine sample pixels; below 0 counts as 0
    std::uint8_t eye = kCentreEye;
};

// The offsets of the nine sample pixels, in units of the radius, in the order they are cast.
inline constexpr std::array<std::array<float, 2>, 9> kProbeOffsets{{{0, 0},
                                                                     {0.5f, 0},
                                                                     {-0.5f, 0},
                                                                     {0, 0.5f},
                                                                     {0, -0.5f},
                                                                     {0.7071068f, 0.7071068f},
                                                                     {-0.7071068f, 0.7071068f},
                                                                     {0.7071068f, -0.7071068f},
                                                                     {-0.7071068f, -0.7071068f}}};

// The element at index n / 2 of the n hit distances sorted ascending (the upper middle one for an
// even n); none when no ray hits.
std::optional<float> probe_splat_depth(std::span<const Splat> splats, const SplatSpatialIndex& index, const SplatProbeJob& job);

struct ProbeResult {
    enum class Kind : std::uint8_t { NotYet = 0, NoHit = 1, Hit = 2 };
    Kind kind = Kind::NotYet;
    float distance = 0;             // of a hit
    std::uint64_t job_serial = 0;   // the job this answers
};

// Shared by a scene and its probe thread. A posted job replaces one not yet taken, so only the
// newest request is answered.
class SplatProbeSlot {
public:
    // Stores the job and wakes the thread; returns the job's serial.
    std::uint64_t post(const SplatProbeJob& job);
    // The latest answer (NotYet before any).
    ProbeResult result() const;
    // Asks the thread to end and wakes it.
    void request_stop();

    // For the probe thread: waits without a time-out for a job or the stop; none means stop.
    std::optional<std::pair<SplatProbeJob, std::uint64_t>> wait_for_job();
    void store_result(const ProbeResult& result);

private:
    mutable std::mutex mutex_;  // leaf lock, guards the fields below
    std::condition_variable wake_;
    std::optional<SplatProbeJob> job_;
    std::uint64_t serial_ = 0;
    bool is_stopping_ = false;
    ProbeResult result_;
};

// The body of "nuvra-splat-probe": answers jobs until the slot is stopped.
void splat_probe_main(std::shared_ptr<const SplatCloud> cloud, std::shared_ptr<const SplatSpatialIndex> index,
                      std::shared_ptr<SplatProbeSlot> slot);

}  // namespace nuvra::video::splat::probe
