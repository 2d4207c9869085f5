// Edge dilation: spreads the nearer depth across depth edges by a radius in texels, as a plateau
// (an elliptic maximum from the level table, softened by a blur) or as a bare cone. One pass
// "edge-dilation" per call from a depth texture into an Rgba8Unorm texture of the same size.
#pragma once

#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

struct EdgeDilationStage {
    gpu::BindGroupLayout wide_layout;   // "edge-dilation-wide"
    gpu::BindGroupLayout store_layout;  // "edge-dilation-store"
    gpu::PipelineMap pipelines;         // "half_widths", "table_max", "dilate", "blur_x", "blur_y"
    gpu::Buffer uniform;                // "edge-dilation", 80 bytes
    StageTexture dilated;               // "edge-dilation", R32Float
    StageTexture across;                // "edge-dilation-across", R32Float
    gpu::Buffer table;                  // "edge-dilation-table"
    gpu::Buffer widths;                 // "edge-dilation-widths"
    std::uint32_t table_levels = 0;     // L_cap
    std::uint32_t widths_count = 0;     // K_cap
    std::vector<gpu::BindGroup> groups; // G0, [G1,] store
    std::array<std::uint64_t, 3> key{};
    bool key_blur = false;
    bool has_key = false;
    bool warned = false;
};

// What one call draws with: levels L, table bytes B, width count K, and whether the plateau is used.
struct EdgeDilationPlan {
    bool wide = false;
    std::uint32_t levels = 0;
    std::uint64_t table_bytes = 4;
    std::uint32_t widths_count = 1;
};
EdgeDilationPlan edge_dilation_plan(float radius, std::uint32_t mode, float aspect, Size2 size, std::uint64_t limit);

struct EdgeDilationCall {
    const gpu::TextureView* input = nullptr;   // sampled as float
    const gpu::TextureView* output = nullptr;  // Rgba8Unorm with storage use
    std::uint32_t width = 0, height = 0;
    float radius = 0;
    std::uint32_t mode = 1;                // 1: plateau
    float blur = 0;                        // plateau blur fraction p
    float aspect = 1;                      // clamped texel aspect
};

Result<EdgeDilationStage> build_edge_dilation_pipelines(gpu::Device& device);
Result<void> edge_dilation_apply(EdgeDilationStage& stage, gpu::Device& device, const GatedQueue& queue,
                                 gpu::CommandEncoder& encoder, const EdgeDilationCall& call, gpu::GpuPassTimer* timer);
// The entries one call dispatches, in order.
std::vector<std::string_view> edge_dilation_entries(const EdgeDilationPlan& plan, float radius, float blur);

}  // namespace nuvra::video::pipeline::refine
