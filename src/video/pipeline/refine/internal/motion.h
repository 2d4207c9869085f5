// The motion guide: optical flow between the previous and the current guide picture at map size,
// coarse to fine over a luma pyramid, median-filtered and gated. Its output, "motion-gated",
// lets the stabiliser carry its history along the motion; its "motion-guide" texture holds the
// frame's guide picture for the edge stages.
#pragma once

#include <string>
#include <vector>

#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

// One dispatch of the motion pass list.
struct MotionPass {
    std::string entry;
    gpu::BindGroup group;
    gpu::Buffer params;             // "motion-params"
    std::uint32_t groups_x = 1, groups_y = 1;
    bool needs_previous = false;    // compares with the previous frame
};

struct MotionLevel {
    StageTexture current;   // "motion-luma"
    StageTexture previous;  // "motion-luma"
    StageTexture flow;      // "motion-flow"
};

struct MotionState {
    std::uint32_t width = 0, height = 0;
    StageTexture guide;          // "motion-guide", Rgba8Unorm
    std::vector<MotionLevel> levels;
    StageTexture flow_full;      // "motion-flow" at full size (the finest search)
    StageTexture gated;          // "motion-gated": the output
    std::vector<MotionPass> passes;
};

struct MotionStage {
    gpu::BindGroupLayout layout;  // "motion"
    gpu::PipelineMap pipelines;
    StageTexture dummy;           // "motion-dummy"
    std::optional<MotionState> state;
    bool guide_ran = false;       // the motion passes ran for this map
    bool flow_valid = false;      // they had a previous frame: the flow holds motion
    bool guide_valid = false;     // the guide texture holds this frame's picture
};

// Level count of a size: max(round(log2(sqrt(w h) / 518)), 0) + 4.
std::uint32_t motion_level_count(std::uint32_t width, std::uint32_t height);
// Level sizes: level 0 is (w, h), each next one the halves rounded up.
std::vector<Size2> motion_level_sizes(std::uint32_t width, std::uint32_t height);

Result<MotionStage> build_motion_pipelines(gpu::Device& device);
// Makes the state for (w, h) unless it exists at that size (the guide-ran flag is then cleared).
Result<void> ensure_motion_state(MotionStage& stage, gpu::Device& device, const GatedQueue& queue, std::uint32_t width,
                                 std::uint32_t height);
// The pass list made with a new state, for tests: its entries in order.
std::vector<std::string> motion_pass_entries(const MotionState& state);
// Records the pass list into one compute pass "motion"; without a previous frame the steps that
// compare with it are skipped.
void record_motion_passes(const MotionStage& stage, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer,
                          bool have_previous, bool timed);
// Copies each level's current luma into its previous luma.
void keep_previous_luma(const MotionState& state, gpu::CommandEncoder& encoder);
// Whether the flow may be used by a stage that needs it at `size`.
bool motion_flow_usable(const MotionStage& stage, Size2 size);

}  // namespace nuvra::video::pipeline::refine
