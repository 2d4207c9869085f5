// The brush passes' GPU objects: the three pipelines (dabs, the lab guide, seed copies), the
// layer arrays, and the recording of one layer set's jobs.
#include <atomic>

#include "video/pipeline/edit_chain/internal/brush.h"
#include "video/pipeline/edit_chain/shaders/edit_brush.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

using gpu::TextureUsage;

std::uint64_t next_layers_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1);
}

}  // namespace

Result<BrushPipelines> create_brush_pipelines(gpu::Device& d) {
    BrushPipelines p;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment, .type = gpu::BindingType::SampledTexture},
        {.binding = 1, .visibility = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment, .type = gpu::BindingType::Sampler}};
    if (auto ok = take(p.layout, d.create_bind_group_layout({.label = "edit-brush-bgl", .entries = entries})); !ok)
        return std::unexpected(ok.error());
    auto module = shader_module(d, "edit-brush", shaders::edit_brush());
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&p.layout};
    const gpu::VertexAttribute attributes[] = {{.format = gpu::VertexFormat::Float32x2, .offset = 0, .shader_location = 0},
                                               {.format = gpu::VertexFormat::Float32x2, .offset = 8, .shader_location = 1},
                                               {.format = gpu::VertexFormat::Float32x4, .offset = 16, .shader_location = 2}};
    const gpu::VertexBufferLayout dabs[] = {{.stride = 32, .step_mode = gpu::VertexStepMode::Instance, .attributes = attributes}};
    const gpu::ColorTargetState blended[] = {
        {.format = gpu::Format::R16Float,
         .blend = gpu::BlendState{.color = {gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
                                  .alpha = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}},
         .write_mask = gpu::ColorWrite::Red}};
    if (auto ok = take(p.brush, build_render_pipeline(d, {.label = "edit-brush", .module = &*module, .layouts = layouts,
                                                          .vertex_buffers = dabs, .targets = blended,
                                                          .topology = gpu::PrimitiveTopology::TriangleStrip}));
        !ok)
        return std::unexpected(ok.error());
    const gpu::ColorTargetState lab[] = {{.format = gpu::Format::Rgba16Float}};
    if (auto ok = take(p.lab, build_render_pipeline(d, {.label = "edit-brush-lab", .module = &*module, .vertex_entry = "vs_fill",
                                                        .fragment_entry = "fs_lab", .layouts = layouts, .targets = lab}));
        !ok)
        return std::unexpected(ok.error());
    const gpu::ColorTargetState seed[] = {{.format = gpu::Format::R16Float, .write_mask = gpu::ColorWrite::Red}};
    if (auto ok = take(p.seed, build_render_pipeline(d, {.label = "edit-brush-seed", .module = &*module, .vertex_entry = "vs_fill",
                                                         .fragment_entry = "fs_seed", .layouts = layouts, .targets = seed}));
        !ok)
        return std::unexpected(ok.error());
    return p;
}

Result<BrushLayers> create_brush_layers(gpu::Device& d, std::uint32_t width, std::uint32_t height, std::uint32_t count) {
    BrushLayers l;
    l.width = std::max(width, 1u), l.height = std::max(height, 1u), l.count = std::max(count, 1u);
    if (auto ok = take(l.array, make_tex(d, {.label = "edit-brush-layers", .size = {l.width, l.height, l.count}, .format = gpu::Format::R16Float,
                                             .usage = TextureUsage::Sampled | TextureUsage::RenderTarget},
                                         {.label = "edit-brush-array", .dimension = gpu::ViewDimension::D2Array}));
        !ok)
        return std::unexpected(ok.error());
    for (std::uint32_t i = 0; i < l.count; ++i) {
        auto view = l.array.texture.create_view(
            {.label = "edit-brush-layer", .dimension = gpu::ViewDimension::D2, .base_array_layer = i, .array_layer_count = 1});
        if (!view) return std::unexpected(view.error());
        l.layers.push_back(std::move(*view));
    }
    l.caches.resize(l.count);
    l.unique_id = next_layers_id();
    return l;
}

Result<void> record_brush_jobs(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, BrushLayers& layers,
                               std::span<const BrushJob> jobs, const gpu::TextureView& guide) {
    const BrushPipelines& p = *s.brush_pipelines;
    std::vector<DabInstance> instances;
    for (const BrushJob& job : jobs) instances.insert(instances.end(), job.instances.begin(), job.instances.end());
    gpu::Buffer dabs;
    if (!instances.empty()) {
        if (auto ok = take(dabs, make_buffer(s, "edit-brush-dabs", instances.size() * sizeof(DabInstance), gpu::BufferUsage::Vertex,
                                             std::as_bytes(std::span(instances))));
            !ok)
            return ok;
    }
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &guide}, {.binding = 1, .sampler = &s.sampler}};
    gpu::BindGroup group;
    if (auto ok = take(group, s.device->create_bind_group({.label = "edit-brush-bg", .layout = &p.layout, .entries = entries})); !ok)
        return ok;
    std::uint32_t base = 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const BrushJob& job = jobs[j];
        const gpu::RenderPassColorAttachment targets[] = {{.view = &layers.layers[job.layer],
                                                           .load_op = job.clear ? gpu::LoadOp::Clear : gpu::LoadOp::Load,
                                                           .clear_value = {0, 0, 0, 0}}};
        gpu::RenderPass pass = encoder.begin_render_pass(
            {.label = "edit-brush", .color_attachments = targets, .timestamp_writes = j == 0 ? timed(timer, "edit-brush") : std::nullopt});
        const auto n = static_cast<std::uint32_t>(job.instances.size());
        if (n > 0) {
            pass.set_pipeline(p.brush);
            pass.set_bind_group(0, group);
            pass.set_vertex_buffer(0, dabs);
            pass.draw(4, n, 0, base);
        }
        pass.end();
        base += n;
        ++s.counts.brush;
    }
    ++layers.revision;
    return {};
}

Result<void> record_lab_guide(ChainState& s, gpu::CommandEncoder& encoder, const gpu::TextureView& picture, Tex& lab,
                              std::uint32_t width, std::uint32_t height) {
    if (!lab || lab.width() != width || lab.height() != height) {
        if (auto ok = take(lab, make_tex(*s.device, {.label = "edit-brush-lab", .size = {width, height, 1}, .format = gpu::Format::Rgba16Float,
                                                     .usage = TextureUsage::RenderTarget | TextureUsage::Sampled}));
            !ok)
            return ok;
    }
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &picture}, {.binding = 1, .sampler = &s.sampler}};
    gpu::BindGroup group;
    if (auto ok = take(group, s.device->create_bind_group({.label = "edit-brush-bg", .layout = &s.brush_pipelines->layout, .entries = entries}));
        !ok)
        return ok;
    const gpu::BindGroup* groups[] = {&group};
    draw_fullscreen(encoder, "edit-brush-lab", lab.view, s.brush_pipelines->lab, groups);
    return {};
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
