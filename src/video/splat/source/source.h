// src/video/splat/source/source.h: the installation of an opened splat scene for the
// renderer: the scene is fitted to the graphics card (its most visible part when it is too
// large), put in spatial order, packed into GPU records and half-float harmonics at the degree
// the card affords, and given its depth-probe thread. Depends on the rest of video/splat and
// fan. Runs on the worker that opened the scene, never on the render thread; the
// installed scene is then owned by the render thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread.h"
#include "video/splat/chunks/chunks.h"
#include "video/splat/cloud/cloud.h"
#include "video/splat/payload/payload.h"
#include "video/splat/probe/probe.h"
#include "video/splat/scene/scene.h"
#include "video/splat/spatial/spatial.h"

namespace nuvra::video::splat::source {

using video::splat::SplatCloud;
using video::splat::SplatOpenLimits;
using video::splat::SplatSpatialIndex;

// The probe thread of one installed scene; stops and joins it when destroyed.
class SplatProbe {
public:
    SplatProbe(std::shared_ptr<probe::SplatProbeSlot> slot, NamedThread thread);
    SplatProbe(SplatProbe&&) noexcept = default;
    SplatProbe& operator=(SplatProbe&&) noexcept;
    ~SplatProbe();
    probe::SplatProbeSlot& slot() const { return *slot_; }

private:
    void stop();
    std::shared_ptr<probe::SplatProbeSlot> slot_;
    NamedThread thread_;
};

// A scene ready for the renderer, owned by the render thread once handed over.
struct InstalledSplatScene {
    std::optional<std::uint64_t> video_budget_bytes;  // the limits it was installed under
    std::uint32_t texture_side = 0;
    std::uint8_t degree_read = 0;    // harmonic degree of the cloud as read, 0 without bands
    std::uint8_t degree_packed = 0;  // 0 ... 3
    std::string name;
    std::vector<chunks::GpuSplat> records;  // at least one record
    std::vector<std::uint16_t> harmonic_halves;  // empty at packed degree 0
    std::uint32_t primitive_count = 0;
    float min_radius = 0;
    video::splat::ScreenFilter screen_filter = video::splat::ScreenFilter::Unset;
    SplatOpenTimings timings;  // all six phases
    std::shared_ptr<const SplatCloud> cloud;  // without its harmonics
    std::shared_ptr<const SplatSpatialIndex> spatial;
    std::optional<SplatProbe> probe;  // absent when the thread could not start
    // The opening's scene facts, unchanged.
    std::array<float, 3> box_min{}, box_max{}, centre{};
    float median_radius = 0, outer_radius = 0;
    std::array<float, 3> up{0, -1, 0}, home_position{};
};

// The largest primitive count the card can hold: the record texture's capacity, lowered by
// binary search to what the video-memory budget affords at harmonic degree 0 when one is known.
std::uint64_t splat_max_primitives(const SplatOpenLimits& limits);

// Installs `scene` under `name`, its most visible `max_primitives` when it holds more; reports
// the organize and pack phases through `progress` (a stop there gives Canceled). Errors:
// TooLargeForGpu (more primitives than the record texture holds, or more video memory than the
// budget affords), OutOfMemory (the harmonics could not be packed), Canceled.
std::expected<InstalledSplatScene, SplatSceneError> install_splat_scene(std::string_view name, PreparedSplatScene scene,
                                                                        const SplatOpenLimits& limits,
                                                                        std::uint64_t max_primitives,
                                                                        const SplatOpenProgress& progress);

struct VisibleSelection {
    std::vector<std::uint8_t> keep;  // one per primitive, exactly k set
    float threshold = 0;
};
// The k most visible primitives (k < n), ties at the threshold going to the earlier ones.
VisibleSelection select_most_visible(std::span<const video::splat::Splat> splats, std::uint64_t k);

// The payload order along a space-filling curve, its whole blocks of 256 laid out in bit-reversed
// order, and the box of every block.
SplatSpatialIndex build_spatial_order(std::span<const video::splat::Splat> splats);

// The order in which whole blocks 0 ... count - 1 are laid out.
std::vector<std::uint64_t> spatial_block_sequence(std::uint64_t count);

}  // namespace nuvra::video::splat::source
