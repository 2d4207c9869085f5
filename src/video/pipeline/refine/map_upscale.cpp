// Map upscale and restore.
#include "video/pipeline/refine/internal/map_upscale.h"
#include "video/pipeline/refine/shaders/map_upscale.h"

namespace nuvra::video::pipeline::refine {
namespace {

constexpr auto kSourceUsage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled;

Result<gpu::RenderPipeline> upscale_pipeline(gpu::Device& device, const MapUpscaler& u, const gpu::ShaderModule& module,
                                             std::string_view label, gpu::Format format) {
    const gpu::ColorTargetState targets[] = {{.format = format}};
    return device.create_render_pipeline({.label = label,
                                          .layout = &u.pipeline_layout,
                                          .vertex = {.module = &module, .entry_point = "vs_main"},
                                          .fragment = gpu::FragmentState{.module = &module, .entry_point = "fs_main", .targets = targets}});
}

void fill_source(const GatedQueue& queue, gpu::CommandEncoder& encoder, const StageTexture& source,
                 const std::variant<std::span<const std::uint8_t>, const gpu::Texture*>& input, std::uint32_t texel_bytes,
                 Size2 size) {
    if (const auto* bytes = std::get_if<std::span<const std::uint8_t>>(&input)) {
        queue.write_texture({.texture = &source.texture}, std::as_bytes(*bytes),
                            {.bytes_per_row = size.width * texel_bytes, .rows_per_image = size.height}, {size.width, size.height, 1});
    } else {
        copy_texture(encoder, *std::get<const gpu::Texture*>(input), source.texture, size);
    }
}

Result<void> submit(const GatedQueue& queue, gpu::CommandEncoder& encoder) {
    auto commands = encoder.finish();
    if (!commands) return std::unexpected(commands.error());
    queue.submit(std::move(*commands));
    return {};
}

}  // namespace

Result<MapUpscaler> build_map_upscale(gpu::Device& device) {
    MapUpscaler u;
    using gpu::BindingType;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = BindingType::Sampler},
    };
    auto layout = device.create_bind_group_layout({.label = "map-upscale-bgl", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    u.layout = std::move(*layout);
    auto module = device.create_shader_module({.label = "map-upscale", .entries = shaders::map_upscale().entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&u.layout};
    auto pipeline_layout = device.create_pipeline_layout({.label = "map-upscale-layout", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    u.pipeline_layout = std::move(*pipeline_layout);
    auto map = upscale_pipeline(device, u, *module, "map-upscale-map", gpu::Format::R8Unorm);
    auto guide = upscale_pipeline(device, u, *module, "map-upscale-guide", gpu::Format::Rgba8Unorm);
    if (!map) return std::unexpected(map.error());
    if (!guide) return std::unexpected(guide.error());
    u.map = std::move(*map);
    u.guide = std::move(*guide);
    return u;
}

Result<void> draw_map_upscale_target(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::Sampler& sampler,
                                     const MapUpscaler& upscaler, const gpu::RenderPipeline& pipeline,
                                     const gpu::TextureView& source, const gpu::TextureView& target) {
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &source}, {.binding = 1, .sampler = &sampler}};
    auto group = device.create_bind_group({.label = "map-upscale-bind", .layout = &upscaler.layout, .entries = entries});
    if (!group) return std::unexpected(group.error());
    const gpu::RenderPassColorAttachment targets[] = {{.view = &target, .clear_value = {0, 0, 0, 1}}};
    gpu::RenderPass pass = encoder.begin_render_pass({.label = "map-upscale-pass", .color_attachments = targets});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, *group);
    pass.draw(3, 1);
    pass.end();
    return {};
}

Result<void> run_map_upscale(MapUpscaler& u, gpu::Device& device, const GatedQueue& queue, const gpu::Sampler& sampler,
                             std::uint32_t width, std::uint32_t height, const MapSource& map, const GuideSource& guide,
                             const gpu::TextureView& map_target, const gpu::Texture* guide_target) {
    const Size2 size{width, height};
    if (!u.map_source || u.source_size != size) {
        auto map_source = make_stage_texture(device, "map-upscale-map-source", size, gpu::Format::R8Unorm, kSourceUsage);
        auto guide_source = make_stage_texture(device, "map-upscale-guide-source", size, gpu::Format::Rgba8Unorm, kSourceUsage);
        if (!map_source) return std::unexpected(map_source.error());
        if (!guide_source) return std::unexpected(guide_source.error());
        u.map_source = std::move(*map_source);
        u.guide_source = std::move(*guide_source);
        u.source_size = size;
    }
    auto encoder = device.create_command_encoder({.label = "map-upscale"});
    if (!encoder) return std::unexpected(encoder.error());
    std::visit([&](const auto& in) { fill_source(queue, *encoder, *u.map_source, in, 1, size); }, map);
    if (auto ok = draw_map_upscale_target(device, *encoder, sampler, u, u.map, u.map_source->view, map_target); !ok) return ok;
    if (guide_target && !std::holds_alternative<std::monostate>(guide)) {
        if (const auto* bytes = std::get_if<std::span<const std::uint8_t>>(&guide)) fill_source(queue, *encoder, *u.guide_source, *bytes, 4, size);
        else fill_source(queue, *encoder, *u.guide_source, std::get<const gpu::Texture*>(guide), 4, size);
        auto view = guide_target->create_view();
        if (!view) return std::unexpected(view.error());
        if (auto ok = draw_map_upscale_target(device, *encoder, sampler, u, u.guide, u.guide_source->view, *view); !ok) return ok;
    }
    return submit(queue, *encoder);
}

Result<void> map_upscale_restore(MapUpscaler& u, gpu::Device& device, const GatedQueue& queue, const gpu::Texture& map,
                                 const gpu::Texture* guide) {
    if (!u.map_source) return {};
    auto encoder = device.create_command_encoder({.label = "map-upscale-restore"});
    if (!encoder) return std::unexpected(encoder.error());
    copy_texture(*encoder, u.map_source->texture, map, u.source_size);
    if (guide) copy_texture(*encoder, u.guide_source->texture, *guide, u.source_size);
    return submit(queue, *encoder);
}

}  // namespace nuvra::video::pipeline::refine
