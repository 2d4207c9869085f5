// The device-wide splat objects: layouts, shader modules, pipelines, the resolve sampler and
// parameters.
#include <fmt/core.h>

#include "video/splat/render/render.h"
#include "video/splat/render/shaders/splat_preprocess.h"
#include "video/splat/render/shaders/splat_rasterize.h"
#include "video/splat/render/shaders/splat_resolve.h"
#include "video/splat/render/shaders/splat_sort.h"

namespace nuvra::video::splat::render {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;
using Entry = gpu::BindGroupLayoutEntry;

constexpr std::uint64_t kViewBlock = kSplatViewUniformBytes;

std::uint64_t round_up(std::uint64_t n, std::uint64_t a) { return a == 0 ? n : (n + a - 1) / a * a; }

Entry uniform(std::uint32_t binding, ShaderStage stage, bool dynamic = false, std::uint64_t min_size = 0) {
    return {.binding = binding, .visibility = stage, .type = BindingType::UniformBuffer, .has_dynamic_offset = dynamic,
            .min_binding_size = min_size};
}
Entry storage(std::uint32_t binding, ShaderStage stage, bool read_only = false) {
    return {.binding = binding, .visibility = stage,
            .type = read_only ? BindingType::ReadOnlyStorageBuffer : BindingType::StorageBuffer};
}
Entry uint_texture(std::uint32_t binding, ShaderStage stage) {
    return {.binding = binding, .visibility = stage, .type = BindingType::SampledTexture,
            .sample_type = gpu::TextureSampleType::Uint};
}

Result<void> make_layouts(gpu::Device& device, SplatRenderer& r) {
    constexpr auto C = ShaderStage::Compute, V = ShaderStage::Vertex, F = ShaderStage::Fragment;
    const Entry preprocess[] = {uniform(0, C, true, kViewBlock), uint_texture(1, C), storage(2, C), storage(3, C),
                                uint_texture(4, C), storage(5, C), storage(6, C, true), storage(7, C)};
    const Entry sort[] = {uniform(0, C), storage(1, C, true), storage(2, C), storage(3, C),
                          storage(4, C), storage(5, C), uniform(6, C), storage(7, C, true)};
    const Entry raster[] = {uniform(0, V | F, true, kViewBlock), uint_texture(1, V), storage(2, V, true),
                            storage(3, V, true), storage(4, V, true), storage(5, V, true)};
    const Entry resolve[] = {{.binding = 0, .visibility = F, .type = BindingType::SampledTexture},
                             {.binding = 1, .visibility = F, .type = BindingType::Sampler},
                             uniform(2, F, true, 32)};
    struct Made {
        gpu::BindGroupLayout* slot;
        std::string_view label;
        std::span<const Entry> entries;
    };
    for (const Made& made : {Made{&r.preprocess_layout, "splat-preprocess-bgl", preprocess},
                             Made{&r.sort_layout, "splat-sort-bgl", sort}, Made{&r.raster_layout, "splat-raster-bgl", raster},
                             Made{&r.resolve_layout, "splat-resolve-bgl", resolve}}) {
        auto layout = device.create_bind_group_layout({.label = made.label, .entries = made.entries});
        if (!layout) return std::unexpected(layout.error());
        *made.slot = std::move(*layout);
    }
    return {};
}

Result<gpu::ComputePipeline> compute_pipeline(gpu::Device& device, const gpu::ShaderModule& module, const gpu::BindGroupLayout& group,
                                              std::string_view label, std::string_view entry) {
    const gpu::BindGroupLayout* groups[] = {&group};
    auto layout = device.create_pipeline_layout({.label = label, .bind_group_layouts = groups});
    if (!layout) return std::unexpected(layout.error());
    return device.create_compute_pipeline({.label = label, .layout = &*layout, .module = &module, .entry_point = entry});
}

Result<void> make_compute_pipelines(gpu::Device& device, SplatRenderer& r) {
    auto preprocess = device.create_shader_module({.label = "splat-preprocess", .entries = shaders::splat_preprocess().entries});
    if (!preprocess) return std::unexpected(preprocess.error());
    auto sort = device.create_shader_module({.label = "splat-sort", .entries = shaders::splat_sort().entries});
    if (!sort) return std::unexpected(sort.error());
    struct Made {
        gpu::ComputePipeline* slot;
        const gpu::ShaderModule* module;
        const gpu::BindGroupLayout* layout;
        std::string_view label, entry;
    };
    const Made all[] = {
        {&r.reset_range, &*preprocess, &r.preprocess_layout, "splat-reset-range", "reset_range"},
        {&r.depth_range, &*preprocess, &r.preprocess_layout, "splat-depth-range", "range"},
        {&r.preprocess, &*preprocess, &r.preprocess_layout, "splat-preprocess", "main"},
        {&r.shade, &*preprocess, &r.preprocess_layout, "splat-shade", "shade"},
        {&r.histogram, &*sort, &r.sort_layout, "splat-histogram", "histogram"},
        {&r.scan_blocks, &*sort, &r.sort_layout, "splat-scan-blocks", "scan_blocks"},
        {&r.scan_sums, &*sort, &r.sort_layout, "splat-scan-sums", "scan_block_sums"},
        {&r.scan_offsets, &*sort, &r.sort_layout, "splat-scan-offsets", "scan_offsets"},
        {&r.draw_args, &*sort, &r.sort_layout, "splat-draw-args", "draw_args"},
        {&r.slice_args, &*sort, &r.sort_layout, "splat-slice-args", "slice_args"},
        {&r.scatter, &*sort, &r.sort_layout, "splat-scatter", "scatter"},
    };
    for (const Made& made : all) {
        auto pipeline = compute_pipeline(device, *made.module, *made.layout, made.label, made.entry);
        if (!pipeline) return std::unexpected(pipeline.error());
        *made.slot = std::move(*pipeline);
    }
    return {};
}

constexpr gpu::BlendState kPremultiplied{
    .color = {.src_factor = gpu::BlendFactor::One, .dst_factor = gpu::BlendFactor::OneMinusSrcAlpha},
    .alpha = {.src_factor = gpu::BlendFactor::One, .dst_factor = gpu::BlendFactor::OneMinusSrcAlpha}};

Result<gpu::RenderPipeline> render_pipeline(gpu::Device& device, const gpu::ShaderModule& module, const gpu::BindGroupLayout& group,
                                            std::string_view label, std::string_view layout_label, gpu::Format format,
                                            gpu::PrimitiveTopology topology) {
    const gpu::BindGroupLayout* groups[] = {&group};
    auto layout = device.create_pipeline_layout({.label = layout_label, .bind_group_layouts = groups});
    if (!layout) return std::unexpected(layout.error());
    const gpu::ColorTargetState targets[] = {{.format = format, .blend = kPremultiplied}};
    return device.create_render_pipeline({.label = label,
                                          .layout = &*layout,
                                          .vertex = {.module = &module, .entry_point = "vs_main"},
                                          .primitive = {.topology = topology},
                                          .fragment = gpu::FragmentState{.module = &module, .entry_point = "fs_main", .targets = targets}});
}

Result<void> make_render_pipelines(gpu::Device& device, SplatRenderer& r) {
    auto raster = device.create_shader_module({.label = "splat-rasterize", .entries = shaders::splat_rasterize().entries});
    if (!raster) return std::unexpected(raster.error());
    for (std::size_t variant = 0; variant < kAccumulatorFormats.size(); ++variant) {
        auto pipeline = render_pipeline(device, *raster, r.raster_layout, "splat-raster", "splat-raster-layout",
                                        kAccumulatorFormats[variant], gpu::PrimitiveTopology::TriangleStrip);
        if (!pipeline) return std::unexpected(pipeline.error());
        r.raster_pipelines[variant] = std::move(*pipeline);
    }
    auto resolve = device.create_shader_module({.label = "splat-resolve", .entries = shaders::splat_resolve().entries});
    if (!resolve) return std::unexpected(resolve.error());
    auto pipeline = render_pipeline(device, *resolve, r.resolve_layout, "splat-resolve", "splat-resolve-layout", r.output_format,
                                    gpu::PrimitiveTopology::TriangleList);
    if (!pipeline) return std::unexpected(pipeline.error());
    r.resolve_pipeline = std::move(*pipeline);
    return {};
}

}  // namespace

Result<SplatRenderer> create_splat_renderer(gpu::Device& device, gpu::Format output_format) {
    SplatRenderer r;
    r.output_format = output_format;
    r.uniform_alignment = std::max(device.limits().min_uniform_buffer_offset_alignment, 1u);
    if (auto made = make_layouts(device, r); !made) return std::unexpected(made.error());
    if (auto made = make_compute_pipelines(device, r); !made) return std::unexpected(made.error());
    if (auto made = make_render_pipelines(device, r); !made) return std::unexpected(made.error());
    auto sampler = device.create_sampler({.label = "splat-resolve-sampler",
                                          .mag_filter = gpu::FilterMode::Linear,
                                          .min_filter = gpu::FilterMode::Linear,
                                          .mipmap_filter = gpu::FilterMode::Nearest});
    if (!sampler) return std::unexpected(sampler.error());
    r.resolve_sampler = std::move(*sampler);
    r.resolve_params_stride = round_up(32, r.uniform_alignment);
    auto params = device.create_buffer({.label = "splat-resolve-params", .size = 2 * r.resolve_params_stride,
                                        .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (!params) return std::unexpected(params.error());
    r.resolve_params = std::move(*params);
    return r;
}

}  // namespace nuvra::video::splat::render
