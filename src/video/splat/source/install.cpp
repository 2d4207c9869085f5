#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include <fmt/core.h>

#include "fan/fan.h"
#include "logging/logging.h"
#include "video/splat/source/source.h"

namespace nuvra::video::splat::source {
namespace {

constexpr const char* kTarget = "nuvra::splat";

using video::splat::ShHarmonics;
using video::splat::Splat;
using Clock = std::chrono::steady_clock;

SplatSceneError canceled(std::string_view name) {
    return SplatSceneError::of(SplatSceneError::Kind::Canceled, std::string(name));
}

bool stop_at(const SplatOpenProgress& progress, SplatPhase phase) {
    return progress && progress(SplatPhaseReport{.phase = phase});
}

// Keeps the flagged splats in order, moving them down in place.
void compact(std::vector<Splat>& splats, std::span<const std::uint8_t> keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < splats.size(); ++i)
        if (keep[i]) splats[kept++] = splats[i];
    splats.resize(kept);
}

// Step 1: the most visible `max_primitives` primitives when the cloud holds more.
void fit(SplatCloud& cloud, std::uint64_t max_primitives) {
    const std::uint64_t n = cloud.splats.size();
    if (n <= max_primitives) return;
    const VisibleSelection selection = select_most_visible(cloud.splats, max_primitives);
    compact(cloud.splats, selection.keep);
    if (cloud.harmonics && cloud.harmonics->coefficients.size() == n * cloud.harmonics->stride())
        cloud.harmonics->retain_primitives(selection.keep);
    NUVRA_LOG_INFO_F(kTarget, ({{"dropped", n - max_primitives}, {"kept", max_primitives}}),
                     "the scene is larger than this GPU can hold, drawing its most visible part");
}

// The degree whose harmonic payload fits the texture and the budget, from `degree` down.
unsigned affordable_degree(unsigned degree, std::uint64_t n, const SplatOpenLimits& limits) {
    const std::uint64_t texels = video::splat::splat_texture_texels(limits.texture_side);
    unsigned p = degree;
    while (p >= 1 && n * ((3u * (p + 1) * (p + 1) + 7) / 8) > texels) --p;
    if (limits.video_budget_bytes)
        while (p >= 1 && video::splat::splat_memory_estimate(limits, n, p) > *limits.video_budget_bytes) --p;
    return p;
}

std::vector<std::uint16_t> pack_harmonics(const ShHarmonics& harmonics, std::span<const std::uint32_t> order, unsigned packed) {
    const std::size_t stride = video::splat::harmonic_halves_per_primitive(packed);
    std::vector<std::uint16_t> halves(order.size() * stride, 0);
    const std::size_t run = (harmonics.degree + 1u) * (harmonics.degree + 1u);
    const std::size_t packed_run = (packed + 1) * (packed + 1);
    fan::fan_run_chunks(std::span<std::uint16_t>(halves), stride, order.size(), [&](std::span<std::uint16_t> piece, std::size_t) {
        const std::size_t first_slot = static_cast<std::size_t>(piece.data() - halves.data()) / stride;
        video::splat::pack_harmonic_blocks(stride, harmonics, order, run, packed_run, piece, first_slot);
    });
    return halves;
}


}  // namespace

SplatProbe::SplatProbe(std::shared_ptr<probe::SplatProbeSlot> slot, NamedThread thread)
    : slot_(std::move(slot)), thread_(std::move(thread)) {}

SplatProbe& SplatProbe::operator=(SplatProbe&& other) noexcept {
    if (this != &other) {
        stop();
        slot_ = std::move(other.slot_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

SplatProbe::~SplatProbe() { stop(); }

void SplatProbe::stop() {
    if (slot_) slot_->request_stop();
    if (thread_.joinable()) thread_.join();
}

std::uint64_t splat_max_primitives(const SplatOpenLimits& limits) {
    const std::uint64_t cap = video::splat::splat_texture_capacity(limits.texture_side);
    if (!limits.video_budget_bytes || video::splat::splat_memory_estimate(limits, cap, 0) <= *limits.video_budget_bytes)
        return cap;
    std::uint64_t lo = 0, hi = cap;  // the answer lies in lo ... hi
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo + 1) / 2;
        if (video::splat::splat_memory_estimate(limits, mid, 0) <= *limits.video_budget_bytes) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

std::expected<InstalledSplatScene, SplatSceneError> install_splat_scene(std::string_view name, PreparedSplatScene scene,
                                                                        const SplatOpenLimits& limits,
                                                                        std::uint64_t max_primitives,
                                                                        const SplatOpenProgress& progress) {
    SplatCloud& cloud = scene.cloud;
    // A budget that holds not one primitive refuses the scene rather than installing an empty one.
    if (max_primitives == 0 && !cloud.splats.empty() && limits.video_budget_bytes)
        return std::unexpected(SplatSceneError::over_video_budget(
            std::string(name), video::splat::splat_memory_estimate(limits, cloud.splats.size(), 0), *limits.video_budget_bytes));
    fit(cloud, max_primitives);

    if (stop_at(progress, SplatPhase::Organize)) return std::unexpected(canceled(name));
    auto started = Clock::now();
    auto spatial = std::make_shared<SplatSpatialIndex>(build_spatial_order(cloud.splats));
    scene.timings.order = Clock::now() - started;

    if (stop_at(progress, SplatPhase::Pack)) return std::unexpected(canceled(name));
    started = Clock::now();
    std::optional<ShHarmonics> harmonics = std::exchange(cloud.harmonics, std::nullopt);
    const std::uint64_t n = cloud.splats.size();
    const std::uint64_t capacity = video::splat::splat_texture_capacity(limits.texture_side);
    if (n > capacity) return std::unexpected(SplatSceneError::too_many_for_gpu(std::string(name), n, capacity));
    if (limits.video_budget_bytes) {
        const std::uint64_t needed = video::splat::splat_memory_estimate(limits, n, 0);
        if (needed > *limits.video_budget_bytes)
            return std::unexpected(SplatSceneError::over_video_budget(std::string(name), needed, *limits.video_budget_bytes));
    }

    InstalledSplatScene installed;
    installed.records = chunks::pack_draw_order(cloud.splats, spatial->order);
    if (installed.records.empty()) installed.records.resize(1);

    const unsigned degree_read = harmonics ? harmonics->degree : 0;
    unsigned degree = degree_read;
    if (harmonics && harmonics->coefficients.size() != n * harmonics->stride()) {
        NUVRA_LOG_WARN(kTarget, "harmonics block does not describe this cloud's {} primitives, ignoring it", n);
        degree = 0;
    }
    const unsigned packed = degree == 0 ? 0 : affordable_degree(degree, n, limits);
    if (packed < degree)
        NUVRA_LOG_WARN(kTarget, "harmonics degree {} does not fit this GPU for {} primitives ({}), rendering at degree {}",
                       degree, n, video::splat::to_string(limits), packed);
    if (packed > 0) {
        try {
            installed.harmonic_halves = pack_harmonics(*harmonics, spatial->order, packed);
        } catch (const std::bad_alloc&) {
            const std::uint64_t bytes = n * video::splat::harmonic_halves_per_primitive(packed) * 2;
            return std::unexpected(SplatSceneError::out_of_memory(std::string(name), bytes));
        }
    }
    harmonics.reset();
    scene.timings.pack = Clock::now() - started;

    const std::uint64_t packed_bytes = installed.records.size() * 32 + installed.harmonic_halves.size() * 2;
    NUVRA_LOG_INFO(kTarget, "load timing for {} primitives, {} MB packed at harmonics degree {} of {} in the file ({}): {}",
                   n, packed_bytes / 1'000'000, packed, degree_read, video::splat::to_string(limits),
                   chunks::format_opening_timing(scene.timings));

    installed.video_budget_bytes = limits.video_budget_bytes;
    installed.texture_side = limits.texture_side;
    installed.degree_read = static_cast<std::uint8_t>(degree_read);
    installed.degree_packed = static_cast<std::uint8_t>(packed);
    installed.name = std::string(name);
    installed.primitive_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 4'294'967'295u));
    installed.min_radius = cloud.min_radius;
    installed.screen_filter = cloud.screen_filter;
    installed.timings = scene.timings;
    installed.box_min = scene.box_min;
    installed.box_max = scene.box_max;
    installed.centre = scene.centre;
    installed.median_radius = scene.median_radius;
    installed.outer_radius = scene.outer_radius;
    installed.up = scene.up;
    installed.home_position = scene.home_position;
    auto shared_cloud = std::make_shared<const SplatCloud>(std::move(cloud));
    installed.cloud = shared_cloud;
    installed.spatial = spatial;

    auto slot = std::make_shared<probe::SplatProbeSlot>();
    auto thread = NamedThread::start(
        "nuvra-splat-probe", [shared_cloud, spatial, slot]() { probe::splat_probe_main(shared_cloud, spatial, slot); },
        ThreadOptions{kDefaultStackBytes});
    if (thread) installed.probe.emplace(slot, std::move(*thread));
    else NUVRA_LOG_WARN_F("nuvra::input::splat_probe", ({{"e", thread.error().text()}}), "splat: no depth-probe thread, placing focus will hitch");
    return installed;
}

}  // namespace nuvra::video::splat::source
