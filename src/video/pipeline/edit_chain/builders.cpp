// The edit chain's shared builders: every pipeline is labelled and laid out the same way, and the
// small helpers the stages share.
#include <mutex>

#include <fmt/core.h>

#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/shaders/develop_rest.h"
#include "video/pipeline/edit_chain/shaders/develop_tools.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;

// The two develop variants are never compiled at the same time.
std::mutex g_develop_build_lock;

}  // namespace

Result<gpu::ShaderModule> shader_module(gpu::Device& device, std::string_view label, const gpu::StoredShader& shader) {
    return device.create_shader_module({.label = label, .entries = shader.entries});
}

Result<gpu::RenderPipeline> build_render_pipeline(gpu::Device& device, const RenderPipelineSpec& spec) {
    const std::string layout_label = fmt::format("{}-layout", spec.label);
    const std::string pipeline_label = fmt::format("{}-pipeline", spec.label);
    auto layout = device.create_pipeline_layout({.label = layout_label, .bind_group_layouts = spec.layouts});
    if (!layout) return std::unexpected(layout.error());
    return device.create_render_pipeline({
        .label = pipeline_label,
        .layout = &*layout,
        .vertex = {.module = spec.module, .entry_point = spec.vertex_entry, .buffers = spec.vertex_buffers},
        .primitive = {.topology = spec.topology},
        .depth_stencil = spec.depth,
        .fragment = gpu::FragmentState{.module = spec.module, .entry_point = spec.fragment_entry, .targets = spec.targets},
    });
}

Result<gpu::RenderPipeline> build_fullscreen_pipeline(gpu::Device& device, std::string_view label, const gpu::StoredShader& shader,
                                                      const gpu::BindGroupLayout& layout, gpu::Format format) {
    auto module = shader_module(device, label, shader);
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&layout};
    const gpu::ColorTargetState targets[] = {{.format = format}};
    return build_render_pipeline(device, {.label = label, .module = &*module, .layouts = layouts, .targets = targets});
}

Result<gpu::ComputePipeline> build_compute_pipeline(gpu::Device& device, std::string_view label, const gpu::ShaderModule& module,
                                                    std::string_view entry, const gpu::BindGroupLayout& layout) {
    const gpu::BindGroupLayout* layouts[] = {&layout};
    auto pipeline_layout = device.create_pipeline_layout({.label = fmt::format("{}-layout", label), .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    return device.create_compute_pipeline({.label = label, .layout = &*pipeline_layout, .module = &module, .entry_point = entry});
}

Result<gpu::RenderPipeline> build_develop_pipeline(gpu::Device& device, std::span<const gpu::BindGroupLayout* const, 4> layouts,
                                                   bool tools) {
    const std::string_view label = tools ? "edit-develop-tools" : "edit-develop-rest";
    std::lock_guard lock(g_develop_build_lock);
    auto module = shader_module(device, label, tools ? shaders::develop_tools() : shaders::develop_rest());
    if (!module) return std::unexpected(module.error());
    const gpu::ColorTargetState targets[] = {{.format = gpu::Format::Rgba16Float}};
    return build_render_pipeline(device, {.label = label, .module = &*module, .vertex_entry = "vs_develop", .layouts = layouts,
                                          .targets = targets});
}

Result<std::pair<gpu::BindGroupLayout, FlatDepthShared>> build_flat_depth(gpu::Device& device) {
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
    };
    auto layout = device.create_bind_group_layout({.label = "flat-depth-bgl", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    FlatDepthShared shared;
    if (auto ok = take(shared.sampler, device.create_sampler({.label = "flat-depth-sampler", .mag_filter = gpu::FilterMode::Linear,
                                                               .min_filter = gpu::FilterMode::Linear}));
        !ok)
        return std::unexpected(ok.error());
    if (auto ok = take(shared.blank, make_tex(device, {.label = "flat-depth-blank", .size = {1, 1, 1}, .format = gpu::Format::R8Unorm}));
        !ok)
        return std::unexpected(ok.error());
    return std::pair{std::move(*layout), std::move(shared)};
}

Result<Tex> make_tex(gpu::Device& device, const gpu::TextureDesc& desc, const gpu::TextureViewDesc& view) {
    auto texture = device.create_texture(desc);
    if (!texture) return std::unexpected(texture.error());
    gpu::TextureViewDesc view_desc = view;
    if (view_desc.label.empty()) view_desc.label = desc.label;
    auto made = texture->create_view(view_desc);
    if (!made) return std::unexpected(made.error());
    return Tex{std::move(*texture), std::move(*made)};
}

Result<gpu::Buffer> make_buffer(ChainState& s, std::string_view label, std::uint64_t size, gpu::BufferUsage usage,
                                std::span<const std::byte> contents) {
    auto buffer = s.device->create_buffer({.label = label, .size = size, .usage = usage | gpu::BufferUsage::CopyDst});
    if (!buffer) return std::unexpected(buffer.error());
    if (!contents.empty()) s.queue.write_buffer(*buffer, 0, contents);
    return buffer;
}

void write(ChainState& s, const gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> bytes) {
    if (buffer && !bytes.empty()) s.queue.write_buffer(buffer, offset, bytes);
}

std::optional<gpu::PassTimestampWrites> timed(gpu::GpuPassTimer* timer, std::string_view label) {
    return timer ? timer->time_pass(label) : std::nullopt;
}

std::uint32_t groups_of(std::uint32_t size, std::uint32_t group) { return std::max(1u, (size + group - 1) / group); }

void draw_fullscreen(gpu::CommandEncoder& encoder, std::string_view label, const gpu::TextureView& target,
                     const gpu::RenderPipeline& pipeline, std::span<const gpu::BindGroup* const> groups, gpu::GpuPassTimer* timer,
                     std::string_view timing, bool load) {
    const gpu::RenderPassColorAttachment targets[] = {
        {.view = &target, .load_op = load ? gpu::LoadOp::Load : gpu::LoadOp::Clear, .clear_value = {0, 0, 0, 1}}};
    gpu::RenderPass pass = encoder.begin_render_pass(
        {.label = label, .color_attachments = targets, .timestamp_writes = timed(timer, timing.empty() ? label : timing)});
    pass.set_pipeline(pipeline);
    for (std::size_t i = 0; i < groups.size(); ++i) pass.set_bind_group(static_cast<std::uint32_t>(i), *groups[i]);
    pass.draw(3, 1);
    pass.end();
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
