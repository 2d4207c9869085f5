// The edge inset stage: reshapes the depth map along its edges within a radius that is a share of
// the map width, gated by the guide picture's lines, with an optional contrast term held over
// time. One pass "edge-inset" of 28 dispatches (33 with the contrast term) over map-size and
// quarter-size textures and three storage buffers (level table, row sums, half-widths).
#pragma once

#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

struct EdgeInsetTextures {
    StageTexture eroded, a, b, out, gate, next;           // "edge-inset-eroded", "-a", "-b", "-out", "-gate", "-next"
    StageTexture contrast_a, contrast_b, contrast_c;      // "edge-inset-contrast-a", "-b", "-c" (quarter size)
    gpu::Buffer table;   // "edge-inset-table"
    gpu::Buffer sums;    // "edge-inset-sums"
    gpu::Buffer widths;  // "edge-inset-widths"
    std::uint32_t table_levels = 0, small_levels = 0, widths_count = 0;  // the capacities they were made for
};

struct EdgeInsetHeld {
    StageTexture held, before;  // "edge-inset-held", "edge-inset-held-before" (quarter size)
};

struct EdgeInsetState {
    ParamPool pool{"edge-inset"};
    BindGroupCache cache;
    StageTexture dummy;  // "edge-inset-dummy"
    std::optional<EdgeInsetTextures> textures;
    std::optional<EdgeInsetHeld> held;
    FrameStamp stamp, saved_stamp;
    bool held_valid = false;
    bool held_before_valid = false;
    bool reset_pending = false;
    bool warned = false;  // a "skipped" warning was logged since the pipelines were built
    gpu::BindGroupLayout layout;  // "edge-inset"
    gpu::PipelineMap pipelines;
};

// The stage's sizes for one frame.
struct EdgeInsetSizes {
    float radius = 0;                 // r
    float big_radius = 0;             // Rb
    std::uint32_t table_levels = 0;   // L1
    std::uint32_t small_levels = 0;   // L2
    std::uint32_t widest = 0;         // F
    std::uint32_t rows = 0;           // Ky
    std::uint32_t widths_count = 0;   // Nw
    std::uint64_t table_bytes = 0;
    std::uint64_t sums_bytes = 0;
};

// Table levels of a radius: ceil(b / 2), b the bit length of 2 floor(max(x, 0)) + 1.
std::uint32_t table_levels_for(float x);

struct EdgeInsetSettings {
    float edge_width_percent = 0;
    float edge_inset = 0;
    float edge_contrast = 0;
    float edge_contrast_reach = 6;
    bool edge_contrast_hold = false;
};

EdgeInsetSizes edge_inset_sizes(std::uint32_t width, std::uint32_t height, float aspect, const EdgeInsetSettings& settings);

// The 80-byte uniform block of table level `level`.
std::array<float, 20> edge_inset_block(const EdgeInsetSizes& sizes, std::uint32_t level, const EdgeInsetSettings& settings,
                                       float hold, float aspect, std::uint32_t level_capacity);

struct EdgeInsetFrame {
    std::uint32_t width = 0, height = 0;
    const gpu::TextureView* depth = nullptr;
    const gpu::TextureView* guide = nullptr;
    const StageTexture* flow = nullptr;  // usable at W' x H', else none
    float aspect = 1;
    EdgeInsetSettings settings;
    RefinementReplay replay = RefinementReplay::Advance;
    FrameStamp stamp;
};

Result<EdgeInsetState> build_edge_inset_pipelines(gpu::Device& device);
// Records the stage; true when "edge-inset-out" holds this frame's result. A radius that needs
// too many table levels, or buffers past the device's binding limit, skips the stage with one
// warning until the pipelines are built again.
Result<bool> record_edge_inset(EdgeInsetState& state, gpu::Device& device, const GatedQueue& queue,
                               gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EdgeInsetFrame& frame);
// The entry names of the frame's step list (33 with the contrast term, else 28).
std::vector<std::string_view> edge_inset_step_entries(bool contrast);
void release_edge_inset_held(EdgeInsetState& state);
void release_edge_inset(EdgeInsetState& state);

}  // namespace nuvra::video::pipeline::refine
