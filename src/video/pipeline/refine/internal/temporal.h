// Temporal stabilisation: a history of the refined map into which each new map is blended, so
// the map does not flicker while moving surfaces still follow the picture. One pass
// "temporal-stabilization" per call. The pipelines are shared by every instance; each instance
// owns its textures, buffers and history.
#pragma once

#include <memory>

#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

struct TemporalPipelines {
    gpu::BindGroupLayout layout;          // "temporal", three storage buffers
    gpu::PipelineMap pipelines;
    gpu::BindGroupLayout present_layout;  // "temporal-present"
    gpu::ComputePipeline present;         // "temporal-present"
};

struct TemporalTextures {
    std::uint32_t width = 0, height = 0;
    StageTexture history_a;  // "temporal-history": the stabilised history
    StageTexture history_b;  // "temporal-history": the frame's working result
    StageTexture prepared;   // "temporal-prepared"
    StageTexture weights;    // "temporal-weights"
    StageTexture reshaped;   // "temporal-reshaped"
    std::array<StageTexture, 2> field;    // "temporal-field" (coarse)
    std::array<StageTexture, 5> reshape;  // "temporal-reshape" (coarse)
};

// The parameter blocks, in the order of their buffers.
enum class TemporalBlock : std::uint8_t {
    Seed, Prepare, Scale, Fit, Field, BlurX, BlurY, Weigh, Plain, Window, Reshape, ReshapeBlurX, ReshapeBlurY,
    ReshapeSolve, Blend, Unrest, Count
};

struct TemporalSnapshot {
    FrameStamp stamp;
    std::optional<DepthRange> reference;
    bool was_active = false;
    bool reset = false;
};

struct TemporalStage {
    std::shared_ptr<const TemporalPipelines> pipelines;
    StageTexture dummy;  // "temporal-dummy"
    std::optional<TemporalTextures> textures;
    std::optional<StageTexture> before;  // the before-copy of history A
    gpu::Buffer state;          // "temporal-state", 64 bytes
    gpu::Buffer state_before;   // "temporal-state-before", 48 bytes
    gpu::Buffer histogram;      // "temporal-histogram", 4,112 bytes
    gpu::Buffer partials;       // "temporal-partials", 1,536 bytes
    std::array<gpu::Buffer, static_cast<std::size_t>(TemporalBlock::Count)> params;
    FrameStamp stamp;
    std::optional<DepthRange> reference;
    bool was_active = false;
    std::optional<TemporalSnapshot> snapshot;
};

// The coarse cell of a size: max(round(8 sqrt(w h) / 518), 1), and the coarse grid.
std::uint32_t temporal_cell(std::uint32_t width, std::uint32_t height);
Size2 temporal_coarse_size(std::uint32_t width, std::uint32_t height);

// The eight words of each block for a call.
struct TemporalBlockInputs {
    std::uint32_t width = 0, height = 0;
    bool flow = false;
    float alpha = 0;
    TemporalParams params;
};
std::array<std::array<float, 8>, static_cast<std::size_t>(TemporalBlock::Count)> temporal_blocks(const TemporalBlockInputs& in);

Result<std::shared_ptr<const TemporalPipelines>> build_temporal_pipeline_set(gpu::Device& device);
Result<TemporalStage> init_temporal_stage(gpu::Device& device, std::shared_ptr<const TemporalPipelines> pipelines);
Result<TemporalStage> build_temporal_pipelines(gpu::Device& device);
// Makes the texture set for (w, h) unless it exists at that size; true when it was made.
Result<bool> ensure_temporal_textures(TemporalStage& stage, gpu::Device& device, std::uint32_t width, std::uint32_t height);
Result<StageTexture> make_temporal_history_texture(gpu::Device& device, std::uint32_t width, std::uint32_t height);

struct TemporalCall {
    const gpu::TextureView* input = nullptr;
    DepthRange range;
    FrameStamp stamp;
    bool enabled = true;
    std::uint32_t width = 0, height = 0;
    const StageTexture* flow = nullptr;  // the motion stage's gated flow when usable
    TemporalParams params;
    RefinementReplay replay = RefinementReplay::Advance;
    const gpu::TextureView* output = nullptr;  // Rgba8Unorm with storage use
};

// Records one call; true when the history was reseeded (a reset frame).
Result<bool> temporal_stabilize_apply(TemporalStage& stage, gpu::Device& device, const GatedQueue& queue,
                                      gpu::CommandEncoder& encoder, const TemporalCall& call, gpu::GpuPassTimer* timer);

// The recovery factor for a call: 1 - exp(-dt / max(recovery, 0.001)) for stamps of one kind
// with time not going back, else 0.
float temporal_recovery(const FrameStamp& current, const FrameStamp& stored, float recovery_s);

// The remap (offset, scale) that brings a frame's range into the reference range.
std::array<float, 2> temporal_remap(const DepthRange& range, const std::optional<DepthRange>& reference);

}  // namespace nuvra::video::pipeline::refine
