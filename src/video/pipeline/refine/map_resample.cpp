// The map resampler of the refinement driver.
#include "video/pipeline/refine/internal/map_resample.h"

#include "video/pipeline/refine/shaders/map_resample.h"

namespace nuvra::video::pipeline::refine {

Result<MapResampler> build_map_resampler(gpu::Device& device) {
    MapResampler r;
    auto layout = stage_bind_group_layout(device, "map-resample", 0);
    if (!layout) return std::unexpected(layout.error());
    r.layout = std::move(*layout);
    auto module = device.create_shader_module({.label = "map-resample", .entries = shaders::map_resample().entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&r.layout};
    auto pipeline_layout = device.create_pipeline_layout({.label = "map-resample", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    auto pipeline = device.create_compute_pipeline(
        {.label = "resample", .layout = &*pipeline_layout, .module = &*module, .entry_point = "resample"});
    if (!pipeline) return std::unexpected(pipeline.error());
    r.pipeline = std::move(*pipeline);
    auto dummy = make_dummy_texture(device, "map-resample-dummy");
    if (!dummy) return std::unexpected(dummy.error());
    r.dummy = std::move(*dummy);
    return r;
}

Result<void> resample_map(const MapResampler& resampler, gpu::Device& device, const GatedQueue& queue,
                          gpu::CommandEncoder& encoder, const StageTexture& source, const StageTexture& destination,
                          std::array<float, 4> multipliers) {
    auto params = make_param_buffer(device, "map-resample-params");
    if (!params) return std::unexpected(params.error());
    std::array<float, 16> words{};
    for (std::size_t i = 0; i < 4; ++i) words[i] = multipliers[i];
    queue.write_buffer(*params, 0, std::as_bytes(std::span(words)));
    const gpu::TextureView* d = &resampler.dummy.view;
    auto group = stage_bind_group(device, "map-resample", resampler.layout, {&source.view, d, d, d}, destination.view, *params);
    if (!group) return std::unexpected(group.error());
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "map-resample"});
    pass.set_pipeline(resampler.pipeline);
    pass.set_bind_group(0, *group);
    const Size2 size = destination.size();
    pass.dispatch_workgroups(groups_of(size.width, 16), groups_of(size.height, 16), 1);
    pass.end();
    return {};
}

}  // namespace nuvra::video::pipeline::refine
