// The line probe's pipeline and its one pass.
#include <cstring>

#include "video/pipeline/refine/internal/line_probe.h"
#include "video/pipeline/refine/shaders/line_probe.h"

namespace nuvra::video::pipeline::refine {

std::array<std::uint32_t, 12> line_probe_words(const LineProbeParams& p, std::uint32_t rows, std::uint32_t columns) {
    std::array<std::uint32_t, 12> words{};
    std::memcpy(words.data(), p.region.data(), 16);
    words[4] = columns;
    words[5] = rows;
    words[6] = 40;
    words[7] = p.flag ? 1u : 0u;
    std::memcpy(&words[8], &p.value, 4);
    return words;
}

std::uint64_t line_probe_bytes(std::uint32_t rows, std::uint32_t columns) {
    return (std::uint64_t{rows} + columns) * 8 + 4;
}

Result<LineProbe> build_line_probe_pipeline(gpu::Device& device) {
    using gpu::BindingType;
    LineProbe probe;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .type = BindingType::UniformBuffer},
        {.binding = 1, .type = BindingType::SampledTexture, .sample_type = gpu::TextureSampleType::Float},
        {.binding = 2, .type = BindingType::Sampler},
        {.binding = 3, .type = BindingType::StorageBuffer},
    };
    auto layout = device.create_bind_group_layout({.label = "line-probe-layout", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    probe.layout = std::move(*layout);
    const gpu::BindGroupLayout* layouts[] = {&probe.layout};
    auto pipeline_layout = device.create_pipeline_layout({.label = "line-probe-pipeline-layout", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    probe.pipeline_layout = std::move(*pipeline_layout);
    auto module = device.create_shader_module({.label = "line-probe", .entries = shaders::line_probe().entries});
    if (!module) return std::unexpected(module.error());
    auto pipeline = device.create_compute_pipeline(
        {.label = "line-probe", .layout = &probe.pipeline_layout, .module = &*module, .entry_point = "main"});
    if (!pipeline) return std::unexpected(pipeline.error());
    probe.pipeline = std::move(*pipeline);
    auto sampler = device.create_sampler({.label = "line-probe-sampler", .mag_filter = gpu::FilterMode::Linear,
                                          .min_filter = gpu::FilterMode::Linear, .mipmap_filter = gpu::FilterMode::Nearest,
                                          .lod_min_clamp = 0.0f, .lod_max_clamp = 32.0f});
    if (!sampler) return std::unexpected(sampler.error());
    probe.sampler = std::move(*sampler);
    return probe;
}

Result<gpu::Buffer> draw_line_probe(const LineProbe& probe, gpu::Device& device, const GatedQueue& queue,
                                    gpu::CommandEncoder& encoder, const gpu::TextureView& input, const LineProbeParams& params,
                                    std::uint32_t rows, std::uint32_t columns) {
    using U = gpu::BufferUsage;
    auto uniform = device.create_buffer({.label = "line-probe-params", .size = 48, .usage = U::Uniform | U::CopyDst});
    if (!uniform) return std::unexpected(uniform.error());
    const auto words = line_probe_words(params, rows, columns);
    queue.write_buffer(*uniform, 0, std::as_bytes(std::span(words)));
    auto lines = device.create_buffer(
        {.label = "line-probe-lines", .size = line_probe_bytes(rows, columns), .usage = U::Storage | U::CopyDst | U::CopySrc});
    if (!lines) return std::unexpected(lines.error());
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .buffer = &*uniform}, {.binding = 1, .view = &input},
                                           {.binding = 2, .sampler = &probe.sampler}, {.binding = 3, .buffer = &*lines}};
    auto group = device.create_bind_group({.label = "line-probe-bind", .layout = &probe.layout, .entries = entries});
    if (!group) return std::unexpected(group.error());
    encoder.clear_buffer(*lines);
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "line-probe-pass"});
    pass.set_pipeline(probe.pipeline);
    pass.set_bind_group(0, *group);
    pass.dispatch_workgroups(groups_of(columns, 16), groups_of(rows, 16), 1);
    pass.end();
    return std::move(*lines);
}

}  // namespace nuvra::video::pipeline::refine
