// src/video/splat/render/opening.h: the search for a better opening view of a freshly installed
// splat scene. It measures candidate views with small probe renders read back from the card (a
// probe's score: how much of the frame the scene covers, how much loom it shows, its median
// depth), refines the best ones, reads the scene's vertical off rendered pictures on short-lived
// "splat-upright" threads, steps the best views back to see more of the scene, and then keeps the
// framed view or names the view to move to. It spends at most about 12 ms of each frame and gives
// its stages up after 6, 7 and 8 seconds. Render thread only. Log target nuvra::splat.
#pragma once

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "core/thread.h"
#include "video/splat/render/render.h"
#include "video/splat/upright/upright.h"

namespace nuvra::video::splat::render {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint8_t kNoView = 254;          // the kind of "there is no view" / "the camera stays"
inline constexpr std::uint8_t kStillSearching = 253;  // the result kind while the search runs

// A camera the search works on: the camera record (position, axes, world up as up_reference,
// field of view, aspect and every other value carried unchanged), a target distance set by the
// frame step, an identifier and a kind.
struct CandidateView {
    StereoCamera camera;
    float target_distance = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t identifier = 0;
    std::uint8_t kind = 0;
};

struct ProbeScore {
    float coverage = 0;  // share of the probe's pixels with a coverage weight of at least 0.9
    float near_penalty = std::numeric_limits<float>::quiet_NaN();
    float median_depth = std::numeric_limits<float>::quiet_NaN();
};
// 4 x (1 - coverage) + near_penalty; lower is better.
float probe_cost(const ProbeScore& score);
// coverage >= 0.6 and a finite near_penalty.
bool is_usable(const ProbeScore& score);

struct MeasuredProbe {
    ProbeScore score;
    CandidateView view;
};

// The score of a probe picture of width x height texels of four half floats, rows `row_pitch`
// bytes apart: the texels whose fourth value a >= 0.9 count, as (first / a, second / a).
ProbeScore score_probe_picture(std::span<const std::byte> picture, std::uint32_t width, std::uint32_t height,
                               std::uint64_t row_pitch);

// The eight refinement variants of a seed: turned 20 degrees either way about its up, tilted 10
// degrees towards and away from the world up, moved 0.08 x `distance_scale` forward, back, right
// and left.
std::vector<CandidateView> refinement_variants(const CandidateView& seed, float distance_scale);

// The combined vertical of the estimates (weights are their scores): the direction most of them
// agree on within 5 degrees (either sense), summed with their weights and turned towards
// `current_up`; with how many agreed. None without a usable sum.
struct VerticalConsensus {
    std::array<float, 3> up{};
    std::size_t agreeing = 0;
};
std::optional<VerticalConsensus> combine_verticals(std::span<const UprightEstimate> estimates, const std::array<float, 3>& current_up);

// The probe target, its readback slots and the batch in flight.
struct OpeningProbes {
    gpu::Texture target;  // "splat-opening-probe", Rgba16Float, width x 180
    gpu::TextureView target_view;
    std::vector<gpu::Buffer> readbacks;  // "splat-opening-probe-readback", 16 of them
    std::uint32_t width = 1, height = 180;
    std::uint64_t row_pitch = 256;
    std::optional<std::vector<CandidateView>> batch;
    std::size_t batch_count = 0;
    Clock::time_point launched_at{};
    gpu::SubmissionIndex submission{};
    std::optional<Clock::duration> probe_time;
};
Result<OpeningProbes> create_opening_probes(gpu::Device& device, float aspect);
// Probes the first min(views, 16) views, each into its own readback slot; nothing while a batch
// is in flight. Returns how many were launched.
std::size_t launch_opening_probes(OpeningProbes& probes, SplatRenderer& renderer, const GatedQueue& queue, gpu::Device& device,
                                  SplatSceneGpu& scene, std::span<const CandidateView> views);
// The measured probes of the batch in flight, in launch order, once the card has finished it by
// `deadline`; none while it has not (the batch stays in flight).
std::optional<std::vector<MeasuredProbe>> collect_opening_probes(OpeningProbes& probes, const GatedQueue& queue,
                                                                 Clock::time_point deadline);
// How many probes fit the time left: 1 before any measurement, else (deadline - now) / probe time,
// raised to 1 while none was launched in this call.
std::size_t probes_that_fit(const OpeningProbes& probes, Clock::time_point deadline, bool launched_this_call);

// The opening state: made when an installed scene is ready to draw, advanced once per frame.
struct SceneOpening;
struct SceneOpeningDeleter {
    void operator()(SceneOpening* opening) const;
};
using SceneOpeningPtr = std::unique_ptr<SceneOpening, SceneOpeningDeleter>;

struct OpeningResult {
    CandidateView view;
    std::uint8_t kind = kStillSearching;  // 253 running, 254 keep the camera, else move to `view`
};

// `candidates` are probed from the end of the list (at most 112 are kept); `distance_scale` is the
// scene's size measure for step-backs and shifts; `aspect` sizes the probe target.
Result<SceneOpeningPtr> create_scene_opening(gpu::Device& device, std::vector<CandidateView> candidates,
                                             const CandidateView& framed_view, float distance_scale, float aspect);
// Advances the search until `deadline`; the result's kind is 253 while it runs. Once finished every
// call returns the same result at once.
OpeningResult run_scene_opening(SceneOpening& opening, SplatRenderer& renderer, const GatedQueue& queue, gpu::Device& device,
                                SplatSceneGpu& scene, Clock::time_point deadline);

}  // namespace nuvra::video::splat::render
