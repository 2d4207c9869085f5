// The line-correction stage object and the cut of segments into pieces.
#include <cmath>

#include "core/assert.h"
#include "video/pipeline/refine/internal/line_correction.h"
#include "video/pipeline/refine/shaders/line_correction.h"
#include "video/pipeline/refine/shaders/line_correction_out.h"

namespace nuvra::video::pipeline::refine {
namespace {

constexpr std::string_view kEntries[] = {"line_tensor", "gauss", "correction_prep", "correction_direction",
                                         "correction_walk", "segment_runs", "segment_resolve", "correction_hold"};

Result<void> build_out(LineCorrectionStage& s, gpu::Device& device) {
    using gpu::BindingType;
    constexpr auto unfiltered = gpu::TextureSampleType::UnfilterableFloat;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .type = BindingType::SampledTexture, .sample_type = unfiltered},
        {.binding = 1, .type = BindingType::SampledTexture, .sample_type = unfiltered},
        {.binding = 2, .type = BindingType::StorageTexture, .storage_format = gpu::Format::Rgba8Unorm},
        {.binding = 3, .type = BindingType::UniformBuffer},
    };
    auto layout = device.create_bind_group_layout({.label = "line-correction-out", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    s.out_layout = std::move(*layout);
    auto module = device.create_shader_module({.label = "line-correction-out", .entries = shaders::line_correction_out().entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&s.out_layout};
    auto pipeline_layout = device.create_pipeline_layout({.label = "line-correction-out", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    auto pipeline = device.create_compute_pipeline(
        {.label = "correct_out", .layout = &*pipeline_layout, .module = &*module, .entry_point = "correct_out"});
    if (!pipeline) return std::unexpected(pipeline.error());
    s.out = std::move(*pipeline);
    auto uniform = make_param_buffer(device, "line-correction-out", 16);
    if (!uniform) return std::unexpected(uniform.error());
    s.out_uniform = std::move(*uniform);
    return {};
}

}  // namespace

Result<LineCorrectionStage> build_line_correction_pipelines(gpu::Device& device) {
    LineCorrectionStage s;
    auto layout = stage_bind_group_layout(device, "line-correction", 2);
    if (!layout) return std::unexpected(layout.error());
    s.layout = std::move(*layout);
    auto pipelines = build_stage_pipelines(device, "line-correction", s.layout, shaders::line_correction(), kEntries);
    if (!pipelines) return std::unexpected(pipelines.error());
    s.pipelines = std::move(*pipelines);
    if (auto ok = build_out(s, device); !ok) return std::unexpected(ok.error());
    auto dummy = make_dummy_texture(device, "line-correction-dummy");
    if (!dummy) return std::unexpected(dummy.error());
    s.dummy = std::move(*dummy);
    using U = gpu::BufferUsage;
    auto segments = device.create_buffer({.label = "line-correction-segments", .size = 262144, .usage = U::Storage | U::CopyDst});
    auto spare = device.create_buffer({.label = "line-correction-spare", .size = 16, .usage = U::Storage});
    if (!segments) return std::unexpected(segments.error());
    if (!spare) return std::unexpected(spare.error());
    s.segments = std::move(*segments);
    s.spare = std::move(*spare);
    return s;
}

Result<gpu::BindGroup> make_line_correction_bind_group(const LineCorrectionContext& c, const LineCorrectionStep& step) {
    NUVRA_ASSERT(step.slot < c.pool.buffers.size(), "line-correction step parameter slot outside the pool");
    std::array<const gpu::TextureView*, 4> inputs{};
    for (std::size_t i = 0; i < 3; ++i) inputs[i] = step.inputs[i] ? step.inputs[i] : &c.dummy;
    inputs[3] = &c.dummy;
    const gpu::Buffer* storage[] = {&c.segments, step.storage ? step.storage : &c.spare};
    return stage_bind_group(c.device, "line-correction", c.layout, inputs, *step.output, c.pool.buffers[step.slot], storage);
}

void cut_segment(std::array<float, 4> s, std::uint32_t width, std::uint32_t height, std::uint32_t room,
                 std::vector<std::array<float, 4>>& pieces) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float x0 = s[0] * w - 0.5f, y0 = s[1] * h - 0.5f, x1 = s[2] * w - 0.5f, y1 = s[3] * h - 0.5f;
    const float length = std::hypot(x1 - x0, y1 - y0);
    if (!(length >= 6.0f)) return;
    const auto n = static_cast<std::uint32_t>(std::max(std::ceil(length / 760.0f), 1.0f));
    for (std::uint32_t k = 0; k < n && pieces.size() < room; ++k) {
        const float a = static_cast<float>(k) / static_cast<float>(n), b = static_cast<float>(k + 1) / static_cast<float>(n);
        pieces.push_back({x0 + (x1 - x0) * a, y0 + (y1 - y0) * a, x0 + (x1 - x0) * b, y0 + (y1 - y0) * b});
    }
}

}  // namespace nuvra::video::pipeline::refine
