// The frame passes of a splat scene: the view uniforms, the compute pass (culling, keys, colours
// and the counting sort), the raster pass, the accumulator and the resolve pass.
#include <algorithm>

#include "video/splat/render/render.h"

namespace nuvra::video::splat::render {
namespace {

std::uint32_t ceil_div(std::uint64_t n, std::uint64_t d) { return static_cast<std::uint32_t>((n + d - 1) / d); }

struct Grid {
    std::uint32_t x = 1, y = 1;
};

// `groups` workgroups laid out in rows no wider than the device allows.
Grid grid_of(std::uint32_t groups, std::uint32_t row_width) {
    return {std::min(row_width, groups), ceil_div(groups, row_width)};
}

void clamp_scissor(gpu::RenderPass& pass, const SplatTarget& target, const ScissorRect& s) {
    const std::uint32_t x = std::min(s.x, target.width), y = std::min(s.y, target.height);
    pass.set_scissor_rect(x, y, std::min(target.width - x, s.width), std::min(target.height - y, s.height));
}

}  // namespace

std::uint32_t write_splat_view_uniforms(const GatedQueue& queue, const SplatSceneGpu& scene, const SplatView& view,
                                        std::uint32_t width, std::uint32_t height, float key_scale, std::uint8_t probe,
                                        const SplatRegion& region) {
    const SplatViewUniforms block = splat_view_uniforms(view, scene.facts(), width, height, key_scale, probe, region);
    const std::uint32_t offset = splat_view_slot(view.eye, region, scene.regions_per_slice) * scene.slot_stride;
    queue.write_buffer(scene.uniforms, offset, block);
    return offset;
}

void encode_splat_compute_pass(const SplatRenderer& r, gpu::CommandEncoder& encoder, SplatSceneGpu& scene,
                               std::uint32_t view_offset, std::optional<gpu::PassTimestampWrites> timestamps) {
    scene.compute_passes.fetch_add(1);
    encoder.clear_buffer(scene.bins);
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "splat-compute", .timestamp_writes = timestamps});
    const Grid splats = grid_of(std::max(ceil_div(scene.ready, 256), 1u), scene.row_width);
    const Grid blocks = grid_of(4096, scene.row_width);
    const std::uint32_t offsets[] = {view_offset};
    pass.set_pipeline(r.reset_range);
    pass.set_bind_group(0, scene.preprocess_bind, offsets);
    pass.dispatch_workgroups(1, 1, 1);
    pass.set_pipeline(r.depth_range);
    pass.dispatch_workgroups(splats.x, splats.y, 1);
    pass.set_pipeline(r.preprocess);
    pass.dispatch_workgroups(splats.x, splats.y, 1);
    if (scene.harmonics_degree > 0) {
        pass.set_pipeline(r.shade);
        pass.dispatch_workgroups(splats.x, splats.y, 1);
    }
    pass.set_pipeline(r.histogram);
    pass.set_bind_group(0, scene.sort_bind);
    pass.dispatch_workgroups(splats.x, splats.y, 1);
    pass.set_pipeline(r.scan_blocks);
    pass.dispatch_workgroups(blocks.x, blocks.y, 1);
    pass.set_pipeline(r.scan_sums);
    pass.dispatch_workgroups(1, 1, 1);
    pass.set_pipeline(r.scan_offsets);
    pass.dispatch_workgroups(blocks.x, blocks.y, 1);
    pass.set_pipeline(r.draw_args);
    pass.dispatch_workgroups(1, 1, 1);
    pass.set_pipeline(r.slice_args);
    pass.dispatch_workgroups(1, 1, 1);
    pass.set_pipeline(r.scatter);
    pass.dispatch_workgroups(splats.x, splats.y, 1);
    pass.end();
}

void encode_splat_raster_pass(const SplatRenderer& r, gpu::CommandEncoder& encoder, const SplatSceneGpu& scene,
                              std::uint32_t view_offset, std::size_t variant, const SplatTarget& target,
                              std::optional<ScissorRect> scissor, std::optional<gpu::PassTimestampWrites> timestamps) {
    const gpu::RenderPassColorAttachment colour[] = {{.view = target.view, .store_op = target.store, .clear_value = target.clear}};
    gpu::RenderPass pass = encoder.begin_render_pass({.label = "splat-raster", .color_attachments = colour, .timestamp_writes = timestamps});
    pass.set_viewport(0, 0, static_cast<float>(target.width), static_cast<float>(target.height), 0, 1);
    if (scissor) clamp_scissor(pass, target, *scissor);
    pass.set_pipeline(r.raster_pipelines[variant]);
    const std::uint32_t offsets[] = {view_offset};
    pass.set_bind_group(0, scene.raster_bind, offsets);
    pass.draw_indirect(scene.draw_args, 0);
    pass.end();
}

Result<void> ensure_splat_accumulator(std::optional<SplatAccumulator>& slot, gpu::Device& device, const SplatRenderer& r,
                                      gpu::Format format, std::uint32_t width, std::uint32_t height) {
    if (slot && slot->width == width && slot->height == height && slot->format == format) return {};
    slot.reset();
    SplatAccumulator a{.width = width, .height = height, .format = format};
    auto texture = device.create_texture({.label = "splat-accumulator", .size = {std::max(width, 1u), std::max(height, 1u), 1},
                                          .format = format, .usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::RenderTarget});
    if (!texture) return std::unexpected(texture.error());
    a.texture = std::move(*texture);
    auto view = a.texture.create_view();
    if (!view) return std::unexpected(view.error());
    a.view = std::move(*view);
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &a.view},
                                           {.binding = 1, .sampler = &r.resolve_sampler},
                                           {.binding = 2, .buffer = &r.resolve_params, .size = 32}};
    auto bind = device.create_bind_group({.label = "splat-resolve-bind", .layout = &r.resolve_layout, .entries = entries});
    if (!bind) return std::unexpected(bind.error());
    a.resolve_bind = std::move(*bind);
    slot = std::move(a);
    return {};
}

void encode_splat_resolve_pass(const SplatRenderer& r, gpu::CommandEncoder& encoder, const SplatAccumulator& accumulator,
                               std::uint32_t eye, const SplatTarget& target, std::optional<ScissorRect> scissor,
                               std::optional<gpu::PassTimestampWrites> timestamps) {
    const gpu::RenderPassColorAttachment colour[] = {{.view = target.view, .store_op = target.store, .clear_value = target.clear}};
    gpu::RenderPass pass = encoder.begin_render_pass({.label = "splat-resolve", .color_attachments = colour, .timestamp_writes = timestamps});
    if (scissor) clamp_scissor(pass, target, *scissor);
    pass.set_pipeline(r.resolve_pipeline);
    const std::uint32_t offsets[] = {static_cast<std::uint32_t>(eye * r.resolve_params_stride)};
    pass.set_bind_group(0, accumulator.resolve_bind, offsets);
    pass.draw(3, 1);
    pass.end();
}

}  // namespace nuvra::video::splat::render
