// The edge width stage: at quarter size, how wide the depth edges are treated, from the guide's
// structure and the depth map, held over time along the motion flow. Its result "edge-width-gate"
// feeds the pipeline's "edge-width-mix" pass, whose layout and pipeline this stage's builder
// makes too.
#pragma once

#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

struct EdgeWidthTextures {
    StageTexture a, b;                           // "edge-width-a", "edge-width-b": W' x H'
    StageTexture quarter_a, quarter_b, gate;     // "edge-width-quarter-a", "-quarter-b", "-gate"
    StageTexture held, held_before;              // "edge-width-held", "edge-width-held-before"
};

struct EdgeWidthState {
    ParamPool pool{"edge-width"};
    BindGroupCache cache;
    BindGroupCache mix_cache;  // the pipeline driver's "edge-width-mix" group
    StageTexture dummy;        // "edge-width-dummy"
    std::optional<EdgeWidthTextures> textures;
    FrameStamp stamp, saved_stamp;
    bool held_valid = false;
    bool held_before_valid = false;
    gpu::BindGroupLayout layout;       // "edge-width"
    gpu::PipelineMap pipelines;
    gpu::BindGroupLayout mix_layout;   // "edge-width-mix"
    gpu::ComputePipeline mix;          // "mix_width"
};

// One frame of the stage.
struct EdgeWidthFrame {
    std::uint32_t width = 0, height = 0;  // W, H
    const gpu::TextureView* guide = nullptr;
    const gpu::TextureView* depth = nullptr;
    const StageTexture* flow = nullptr;   // usable at W' x H', else none
    float radius = 0;                     // r in texels
    float aspect = 1;                     // the clamped texel aspect
    RefinementReplay replay = RefinementReplay::Advance;
    FrameStamp stamp;
};

Result<EdgeWidthState> build_edge_width_pipelines(gpu::Device& device);

// The eight parameter blocks (four words each) for r, a, the time step and the reset value.
std::array<std::array<float, 4>, 8> edge_width_blocks(float radius, float aspect, float dt, float reset);

// Records the stage's pass "edge-width" and the copy of its held estimate.
Result<void> record_edge_width(EdgeWidthState& state, gpu::Device& device, const GatedQueue& queue,
                               gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EdgeWidthFrame& frame);
// Drops the textures and the history: the next use starts over.
void release_edge_width(EdgeWidthState& state);

}  // namespace nuvra::video::pipeline::refine
