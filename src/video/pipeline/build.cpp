// Construction of a VideoPipeline: every pass, target and uniform, and the starting state.
#include <mutex>

#include <fmt/core.h>

#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"
#include "video/pipeline/shaders/stereo_split.h"

namespace nuvra::video::pipeline::internal {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;

// Constructions never overlap (the render loop, the export and the warm-up may ask at once).
std::mutex g_build_lock;

Result<void> build_stereo_split(State& s) {
    Passes& p = s.passes;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
    };
    auto layout = s.device->create_bind_group_layout({.label = "stereo-split-bgl", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    p.split_layout = std::move(*layout);
    auto module = s.device->create_shader_module({.label = "stereo-split", .entries = shaders::stereo_split().entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&p.split_layout};
    auto pipeline_layout = s.device->create_pipeline_layout({.label = "stereo-split-layout", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    const gpu::ColorTargetState targets[] = {{.format = gpu::Format::Rgba16Float}};
    auto pipeline = s.device->create_render_pipeline({.label = "stereo-split-pipeline", .layout = &*pipeline_layout,
                                                      .vertex = {.module = &*module, .entry_point = "vs_main"},
                                                      .fragment = gpu::FragmentState{.module = &*module, .entry_point = "fs_main", .targets = targets}});
    if (!pipeline) return std::unexpected(pipeline.error());
    p.split_pipeline = std::move(*pipeline);
    constexpr std::string_view kLabels[] = {"stereo-split-uniform-left", "stereo-split-uniform-right"};
    for (int e = 0; e < 2; ++e) {
        auto uniform = make_uniform(*s.device, kLabels[e], 16);
        if (!uniform) return std::unexpected(uniform.error());
        p.split_uniforms[e] = std::move(*uniform);
        write_array(s, p.split_uniforms[e], 0, std::array<float, 4>{1, 1, 0, 0});
        s.stereo.split_uniforms[e] = &p.split_uniforms[e];
    }
    for (std::size_t i = 0; i < 5; ++i) s.stereo.packing_uniforms[i] = &p.variants[i].uniform;
    return {};
}

}  // namespace

Result<void> build_split_groups(State& s) {
    Passes& p = s.passes;
    if (!s.targets.filtered) return {};
    constexpr std::string_view kLabels[] = {"stereo-split-bg-left", "stereo-split-bg-right"};
    for (int e = 0; e < 2; ++e) {
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .buffer = &p.split_uniforms[e]},
                                               {.binding = 1, .view = &s.targets.filtered.view},
                                               {.binding = 2, .sampler = &p.sampler}};
        auto group = s.device->create_bind_group({.label = kLabels[e], .layout = &p.split_layout, .entries = entries});
        if (!group) return std::unexpected(group.error());
        p.split_groups[e] = std::move(*group);
    }
    return {};
}

Result<std::unique_ptr<State>> build_state(gpu::Device& device, const GatedQueue& queue, const BuildRequest& request) {
    std::lock_guard lock(g_build_lock);
    auto state = std::make_unique<State>();
    State& s = *state;
    s.device = &device;
    s.queue = queue;
    s.depth_size = std::max(request.depth_size, 1u);

    derive_output_colour(s, request.colour);
    s.view.output_mode = request.output_mode;
    s.view.packing = packing_of(request.output_mode);
    s.view.max_magnification = request.max_magnification;
    s.view.output_size = {std::max(request.output.width, 1u), std::max(request.output.height, 1u)};
    s.frame_pool = make_upload_pool(device);

    auto sampler = device.create_sampler({.label = "pipeline-sampler", .mag_filter = gpu::FilterMode::Linear,
                                          .min_filter = gpu::FilterMode::Linear});
    auto block = make_uniform(device, "yuv-color-xform", color::kColourBlockBytes);
    auto rotation = make_uniform(device, "early-input-rotation", 16);
    auto crop = make_uniform(device, "source-crop", 16);
    if (!sampler) return std::unexpected(sampler.error());
    if (!block) return std::unexpected(block.error());
    if (!rotation) return std::unexpected(rotation.error());
    if (!crop) return std::unexpected(crop.error());
    s.passes.sampler = std::move(*sampler);
    s.colour.block = std::move(*block);
    s.colour.rotation = std::move(*rotation);
    s.colour.crop = std::move(*crop);
    write(s, s.colour.rotation, 0, std::as_bytes(std::span(s.colour.rotation_words)));
    write(s, s.colour.crop, 0, std::as_bytes(std::span(s.colour.crop_words)));

    auto filter = image_filter::ImageFilter::create(device, queue, filter_context(s));
    if (!filter) return std::unexpected(filter.error());
    s.filter = std::move(*filter);
    write_colour_conversion_block(s);

    if (auto ok = build_outputs(s); !ok) return std::unexpected(ok.error());
    if (auto ok = build_stereo_split(s); !ok) return std::unexpected(ok.error());
    if (auto ok = build_depth_passes(s); !ok) return std::unexpected(ok.error());
    if (auto ok = build_depth_input(s); !ok) return std::unexpected(ok.error());
    if (auto ok = resize_depth_chain(s, s.depth_size, s.depth_size); !ok) return std::unexpected(ok.error());
    const PixelSize source{raised(request.source.width), raised(request.source.height)};
    if (auto ok = ensure_yuv_planes(s, source, false); !ok) return std::unexpected(ok.error());
    if (auto ok = ensure_rgba_input(s, source); !ok) return std::unexpected(ok.error());

    (void)ensure_subtitle_texture(s);
    const PixelSize colour{raised(request.colour_size.width), raised(request.colour_size.height)};
    const bool fixed_eyes = request.eye_size.has_value();
    ensure_render_targets(s, {.capped = fixed_eyes, .cap = request.eye_size.value_or(PixelSize{}), .render = colour});
    if (s.targets.failure)
        return fail(fmt::format("{}: {}", s.targets.failure->step, s.targets.failure->text));

    write_initial_output_uniforms(s);
    write_view_framing_uniforms(s);
    write_late_rotation(s);
    write_stereo_split(s);
    apply_depth_settings(s, s.depth.settings);
    write_sharpen_uniform(s);
    return state;
}

}  // namespace nuvra::video::pipeline::internal
