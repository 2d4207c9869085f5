// src/video/pipeline/refine/refine.h: the refinement stages that turn the depth model's map of a
// flat picture into the clean, steady map the second eye is synthesised from: motion guide, edge
// width, edge inset, fine structure and temporal stabilisation, recorded once per depth map by
// refine_depth_map into the caller's command encoder (the caller submits). Depends on gpu and the
// queue gate only; the video pipeline owns one RefinementState and fills its inputs.
//
// One thread owns a RefinementState (the thread that owns its video pipeline). Building makes
// every stage's pipelines; textures are made lazily at the map's size and kept until the size
// changes or their stage is switched off.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/result.h"
#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/pass_timer.h"
#include "gpu/queue_gate/queue_gate.h"
#include "video/pipeline/refine/line_segments.h"

namespace nuvra::video::pipeline::refine {

using gpu::queue_gate::GatedQueue;

// How one refinement call treats the stages' histories.
enum class RefinementReplay : std::uint8_t {
    Advance = 0,  // a new depth map: every history moves one frame forward
    Restart = 1,  // histories start over; every stage treats the frame as its first
    Repeat = 2,   // the same map again: histories are restored from their before-copies first
};

// When the frame a depth map belongs to was shown: none, a media time (100-ns ticks) or a
// monotonic instant.
struct FrameStamp {
    struct Media {
        std::int64_t ticks = 0;
        bool operator==(const Media&) const = default;
    };
    using Clock = std::chrono::steady_clock::time_point;
    std::variant<std::monostate, Media, Clock> value;

    static FrameStamp none() { return {}; }
    static FrameStamp media(std::int64_t ticks) { return {Media{ticks}}; }
    static FrameStamp clock(Clock instant) { return {instant}; }
    bool is_none() const { return std::holds_alternative<std::monostate>(value); }
    bool operator==(const FrameStamp&) const = default;
};

// The time step of a history-keeping stage from its stored stamp to the current one: 1/30 s
// unless both are media times with the current not earlier (the difference in seconds, the
// tick difference saturating) or both are instants with the current not earlier.
float stage_time_step(const FrameStamp& current, const FrameStamp& stored);

// The value range of the depth map that came with a frame (before its normalisation to 0..1).
struct DepthRange {
    bool present = false;
    float low = 0;
    float high = 0;
    bool operator==(const DepthRange&) const = default;
};

// The stabiliser's knobs: active only while strength is above 0.
struct TemporalParams {
    float strength = 0.97f;
    float weigh_a = 0.05f;
    float weigh_b = 0.08f;
    float recovery_s = 0.2f;        // time constant of the value window's recovery
    bool background_smoothing = true;
    bool moving_surface_smoothing = true;
    bool operator==(const TemporalParams&) const = default;
};

enum class LineCorrection : std::uint8_t { Off = 0, StreamlineMean = 1, SegmentMedian = 2 };

// The refinement settings, refreshed each frame from the image settings.
struct RefinementSettings {
    float edge_width_percent = 0;  // edge radius in percent of the map width
    bool edge_band_on = false;
    bool edge_width_on = false;
    float edge_inset = 0;
    float edge_contrast = 0;
    float edge_contrast_reach = 6.0f;
    bool edge_contrast_hold = false;
    LineCorrection line_correction = LineCorrection::Off;
    bool fine_structure = false;
    bool lattice_on = false;
    TemporalParams temporal;
    bool operator==(const RefinementSettings&) const = default;
};

// What comes with a depth map: its frame stamp, the RGBA8 guide picture of W x H x 4 bytes (rows
// of W x 4 bytes; none when the map came without one), the map's value range and an object kept
// alive for the call.
struct GuideInput {
    FrameStamp stamp;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    DepthRange range;
    std::shared_ptr<const void> companion;
};

// How one map texel is shaped in the picture: its width over its height, limited to 0.25..4,
// and the unlimited value.
struct TexelAspect {
    float clamped = 1;
    float raw = 1;
};

// What the texel aspect is computed from (the video pipeline's view state).
struct TexelAspectView {
    bool region_view = false;        // a region of a sphere picture is shown flat
    bool sphere = false;             // the picture is shown as a sphere
    std::uint8_t layout_kind = 0;    // 1 and 7 are the sphere layouts
    std::uint8_t projection = 0;     // 0 flat, then the sphere and fisheye projections in order
    bool region_crop = false;
    float view_aspect = 1;           // the region's aspect
    float sample_aspect = 1;
    bool rotated_sphere = false;     // the sphere view is turned (not the identity)
    float eye_width = 1;             // the displayed eye's size
    float eye_height = 1;
};

// Horizontal field of view of a projection code in degrees (0 for flat).
float projection_field_of_view(std::uint8_t projection);
TexelAspect map_texel_aspect(const TexelAspectView& view, std::uint32_t map_width, std::uint32_t map_height);

struct Stages;  // every stage's objects and histories (refine/internal/stages.h)

// The refinement side of a video pipeline: its inputs, filled by the pipeline, and its stages.
struct RefinementState {
    // Map size (W, H) and the map itself (any float-readable format; its view is sampled).
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const gpu::Texture* depth_map = nullptr;
    const gpu::TextureView* depth_view = nullptr;
    // Used instead of the map while the depth does not come from the model.
    const gpu::TextureView* carried_depth_view = nullptr;
    // Written by the final stabilisation: Rgba8Unorm with storage use, W x H.
    const gpu::TextureView* stabilised_view = nullptr;
    bool model_map = false;             // the map is the depth model's map at map size
    // A picture of map size on the GPU that can stand in for the guide pixels (Rgba8Unorm, copy
    // source), and whether it belongs to the current map (one shot, cleared by the driver).
    const gpu::Texture* gpu_guide = nullptr;
    bool guide_fresh = false;
    bool resized = false;               // one shot: the map size may have changed
    std::optional<GuideInput> pending_guide;  // consumed by the next call that takes it
    GuideInput current_guide;           // the last one taken, without its pixels
    RefinementSettings settings;
    TexelAspect texel_aspect;
    // The picture's straight segments that came with the current map (full-frame coordinates).
    std::shared_ptr<const std::vector<LineSegment>> segments;

    std::unique_ptr<Stages> stages;

    // Builds every stage's pipelines (on "pipeline-build" threads). Fails with the first GPU
    // error, naming the object.
    static Result<RefinementState> build(gpu::Device& device, const GatedQueue& queue);
    RefinementState();
    RefinementState(RefinementState&&) noexcept;
    RefinementState& operator=(RefinementState&&) noexcept;
    ~RefinementState();
};

// Records every pass that turns the map into the stabilised map, in a fixed order: resize
// handling, motion guide, edge width, edge inset, the line-correction set with its own
// stabilisation, fine structure, the final stabilisation. Submits nothing. True when the final
// stabilisation reseeded its history (a reset frame). Errors: a stage's texture or buffer could
// not be made (named by its label); the passes recorded before stay in the encoder.
Result<bool> refine_depth_map(RefinementState& state, gpu::Device& device, const GatedQueue& queue,
                              gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, bool take_guide,
                              RefinementReplay replay);

// Brings a map of w x h bytes (and its RGBA8 guide of w x h x 4 bytes, when given) to map size
// with bilinear filtering: into `map_target` (R8Unorm, drawable) and `guide_target` (Rgba8Unorm,
// drawable). Records and submits its own commands. Errors: a texture or the commands could not
// be made.
Result<void> upload_depth_map(RefinementState& state, gpu::Device& device, const GatedQueue& queue, const gpu::Sampler& sampler,
                              std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> map,
                              std::span<const std::uint8_t> guide, const gpu::TextureView& map_target,
                              const gpu::Texture* guide_target);

// The passes after the stable depth (made 8-bit and gamma-remapped by the pipeline): edge
// dilation that widens the near side of depth edges, by two radii mixed by the edge-width
// estimate where that runs, and line correction along the picture's straight lines.
struct PostDepthSettings {
    float edge_radius_percent = 0;  // of the map width; the edge stage runs above 0
    bool plateau = true;            // plateau dilation (else the bare cone)
    bool width_mix = false;         // two radii mixed by the edge width
    float plateau_blur = 1;         // blur of the plateau, fraction of the radius
    LineCorrection line_correction = LineCorrection::Off;
    float line_strength = 0;        // mix of the correction, 0..1
    float gamma = 1;                // the pipeline's depth gamma
    bool operator==(const PostDepthSettings&) const = default;
};
struct PostDepthTargets {
    const gpu::TextureView* gamma = nullptr;  // the gamma depth, read
    const gpu::TextureView* post = nullptr;   // the post depth, Rgba8Unorm with storage use, written
    std::uint32_t width = 0, height = 0;
};
// Records the edge passes from the gamma depth into the post depth. Nothing when the edge radius
// is 0 (the caller copies). Errors: a texture or pipeline could not be made.
Result<void> record_post_depth(RefinementState& state, gpu::Device& device, const GatedQueue& queue,
                               gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const PostDepthTargets& targets,
                               const PostDepthSettings& settings);

}  // namespace nuvra::video::pipeline::refine
