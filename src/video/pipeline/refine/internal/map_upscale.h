// Map upscale and restore: the 8-bit depth map of a depth result and its RGBA8 guide picture
// drawn with bilinear filtering into the pipeline's map and guide textures (of map size), or the
// last uploaded sources copied back unchanged. Each call records and submits its own encoder
// through the queue gate, so its work lands before the refinement the pipeline records next.
#pragma once

#include <span>
#include <variant>

#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

struct MapUpscaler {
    gpu::BindGroupLayout layout;           // "map-upscale-bgl"
    gpu::PipelineLayout pipeline_layout;   // "map-upscale-layout"
    gpu::RenderPipeline map;               // "map-upscale-map", R8Unorm
    gpu::RenderPipeline guide;             // "map-upscale-guide", Rgba8Unorm
    std::optional<StageTexture> map_source;    // "map-upscale-map-source"
    std::optional<StageTexture> guide_source;  // "map-upscale-guide-source"
    Size2 source_size{0, 0};
};

// A map input: CPU bytes (w x h, one a texel) or a texture to copy from.
using MapSource = std::variant<std::span<const std::uint8_t>, const gpu::Texture*>;
// A guide input: none, CPU bytes (w x h x 4) or a texture to copy from.
using GuideSource = std::variant<std::monostate, std::span<const std::uint8_t>, const gpu::Texture*>;

Result<MapUpscaler> build_map_upscale(gpu::Device& device);
Result<void> run_map_upscale(MapUpscaler& upscaler, gpu::Device& device, const GatedQueue& queue, const gpu::Sampler& sampler,
                             std::uint32_t width, std::uint32_t height, const MapSource& map, const GuideSource& guide,
                             const gpu::TextureView& map_target, const gpu::Texture* guide_target);
Result<void> draw_map_upscale_target(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::Sampler& sampler,
                                     const MapUpscaler& upscaler, const gpu::RenderPipeline& pipeline,
                                     const gpu::TextureView& source, const gpu::TextureView& target);
// Copies the kept sources back (nothing without them).
Result<void> map_upscale_restore(MapUpscaler& upscaler, gpu::Device& device, const GatedQueue& queue, const gpu::Texture& map,
                                 const gpu::Texture* guide);

}  // namespace nuvra::video::pipeline::refine
