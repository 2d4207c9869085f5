// The shared stage conventions: layouts, bind groups, working sizes, time steps, texel aspect.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "core/assert.h"
#include "gpu/error_scope.h"
#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

using gpu::BindingType;
using gpu::ShaderStage;

Size2 working_size(std::uint32_t width, std::uint32_t height) { return {std::max(width, 1u), std::max(height, 1u)}; }

Size2 quarter_size(std::uint32_t width, std::uint32_t height) {
    const Size2 w = working_size(width, height);
    return {(w.width + 3) / 4, (w.height + 3) / 4};
}

std::uint32_t groups_of(std::uint32_t size, std::uint32_t group) { return (size + group - 1) / group; }

Size2 StageTexture::size() const {
    if (!texture) return {0, 0};
    const gpu::Extent3D e = texture.desc().size;
    return {e.width, e.height};
}

Result<StageTexture> make_stage_texture(gpu::Device& device, std::string_view label, Size2 size, gpu::Format format,
                                        gpu::TextureUsage usage) {
    auto texture = device.create_texture({.label = label, .size = {size.width, size.height, 1}, .format = format, .usage = usage});
    if (!texture) return std::unexpected(texture.error());
    auto view = texture->create_view({.label = label});
    if (!view) return std::unexpected(view.error());
    return StageTexture{std::move(*texture), std::move(*view)};
}

Result<StageTexture> make_dummy_texture(gpu::Device& device, std::string_view label) {
    return make_stage_texture(device, label, {1, 1}, gpu::Format::Rgba16Float, gpu::TextureUsage::Sampled);
}

Result<gpu::Buffer> make_param_buffer(gpu::Device& device, std::string_view label, std::uint64_t size) {
    return device.create_buffer({.label = label, .size = size, .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
}

Result<gpu::BindGroupLayout> stage_bind_group_layout(gpu::Device& device, std::string_view label,
                                                     std::uint32_t storage_buffers) {
    NUVRA_ASSERT(storage_buffers <= 3, "a stage layout holds at most three storage buffers");
    std::vector<gpu::BindGroupLayoutEntry> entries;
    for (std::uint32_t b = 0; b < 4; ++b)
        entries.push_back({.binding = b, .visibility = ShaderStage::Compute, .type = BindingType::SampledTexture,
                           .sample_type = gpu::TextureSampleType::UnfilterableFloat});
    entries.push_back({.binding = 4, .visibility = ShaderStage::Compute, .type = BindingType::StorageTexture,
                       .storage_format = gpu::Format::Rgba16Float, .access = gpu::StorageAccess::WriteOnly});
    entries.push_back({.binding = 5, .visibility = ShaderStage::Compute, .type = BindingType::UniformBuffer});
    for (std::uint32_t b = 0; b < storage_buffers; ++b)
        entries.push_back({.binding = 6 + b, .visibility = ShaderStage::Compute, .type = BindingType::StorageBuffer});
    return device.create_bind_group_layout({.label = label, .entries = entries});
}

Result<gpu::BindGroup> stage_bind_group(gpu::Device& device, std::string_view label, const gpu::BindGroupLayout& layout,
                                        std::array<const gpu::TextureView*, 4> inputs, const gpu::TextureView& output,
                                        const gpu::Buffer& uniform, std::span<const gpu::Buffer* const> storage) {
    std::vector<gpu::BindGroupEntry> entries;
    for (std::uint32_t b = 0; b < 4; ++b) entries.push_back({.binding = b, .view = inputs[b]});
    entries.push_back({.binding = 4, .view = &output});
    entries.push_back({.binding = 5, .buffer = &uniform});
    for (std::uint32_t b = 0; b < storage.size(); ++b) entries.push_back({.binding = 6 + b, .buffer = storage[b]});
    return device.create_bind_group({.label = label, .layout = &layout, .entries = entries});
}

bool BindGroupCache::matches(std::span<const StepKey> wanted) const {
    return keys.size() == wanted.size() && groups.size() == wanted.size() && std::ranges::equal(keys, wanted);
}

Result<void> ParamPool::grow_to(gpu::Device& device, std::size_t count) {
    while (buffers.size() < count) {
        auto buffer = make_param_buffer(device, label);
        if (!buffer) return std::unexpected(buffer.error());
        buffers.push_back(std::move(*buffer));
    }
    return {};
}

void write_params(const GatedQueue& queue, const gpu::Buffer& buffer, const ParamWords& params, std::size_t count) {
    queue.write_buffer(buffer, 0, params.first(count));
}

std::optional<gpu::PassTimestampWrites> time_stage_pass(gpu::GpuPassTimer* timer, std::string_view label) {
    if (!timer) return std::nullopt;
    return timer->time_pass(label);
}

void copy_texture(gpu::CommandEncoder& encoder, const gpu::Texture& from, const gpu::Texture& to, Size2 size) {
    encoder.copy_texture_to_texture({.texture = &from}, {.texture = &to}, {size.width, size.height, 1});
}

const gpu::ComputePipeline& pipeline_for(const gpu::PipelineMap& pipelines, std::string_view entry) {
    const auto found = pipelines.find(entry);
    NUVRA_ASSERT(found != pipelines.end() && found->second, "no entry found for key");
    return *found->second;
}

void dispatch_stage_entry(gpu::ComputePass& pass, const gpu::PipelineMap& pipelines, std::string_view entry,
                          const gpu::BindGroup& group, std::uint32_t x, std::uint32_t y) {
    pass.set_pipeline(pipeline_for(pipelines, entry));
    pass.set_bind_group(0, group);
    pass.dispatch_workgroups(x, y, 1);
}

Result<gpu::PipelineMap> build_stage_pipelines(gpu::Device& device, std::string_view label,
                                               const gpu::BindGroupLayout& layout, const gpu::StoredShader& shader,
                                               std::span<const std::string_view> entries) {
    auto capture = std::make_shared<gpu::ErrorCapture>();
    gpu::PipelineMap pipelines;
    {
        const gpu::ScopedCapture scope(device, capture);
        pipelines = gpu::build_pipelines_parallel(device, label, layout, shader, entries);
    }
    if (auto failed = gpu::decide_build(label, *capture)) return std::unexpected(failed->to_error());
    for (const std::string_view entry : entries)
        if (!pipelines.contains(entry))
            return fail(ErrorKind::Other, fmt::format("{}: no pipeline was built for the entry \"{}\"", label, entry));
    return pipelines;
}

float stage_time_step(const FrameStamp& current, const FrameStamp& stored) {
    constexpr float kDefault = 1.0f / 30.0f;
    if (const auto* now = std::get_if<FrameStamp::Media>(&current.value)) {
        const auto* then = std::get_if<FrameStamp::Media>(&stored.value);
        if (!then || now->ticks < then->ticks) return kDefault;
        std::int64_t diff = 0;
        if (__builtin_sub_overflow(now->ticks, then->ticks, &diff)) diff = std::numeric_limits<std::int64_t>::max();
        return static_cast<float>(static_cast<double>(diff) * 1e-7);
    }
    if (const auto* now = std::get_if<FrameStamp::Clock>(&current.value)) {
        const auto* then = std::get_if<FrameStamp::Clock>(&stored.value);
        if (!then || *now < *then) return kDefault;
        const auto diff = *now - *then;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(diff);
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(diff - seconds);
        return static_cast<float>(static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9);
    }
    return kDefault;
}

float projection_field_of_view(std::uint8_t projection) {
    // Flat; Equirect 180, 190, 220, 360; Fisheye 144, 180, 180 equisolid, 180 stereographic, 180
    // orthographic, 190, 200, 220, 360; cube map and equi-angular cube map.
    static constexpr float kFields[] = {0, 180, 190, 220, 360, 144, 180, 180, 180, 180, 190, 200, 220, 360, 360, 360};
    return projection < std::size(kFields) ? kFields[projection] : 0.0f;
}

TexelAspect map_texel_aspect(const TexelAspectView& view, std::uint32_t map_width, std::uint32_t map_height) {
    const bool sphere_layout = view.layout_kind == 1 || view.layout_kind == 7;
    float picture_aspect = 1;
    if (view.region_view && view.projection != 0 && sphere_layout && (!view.sphere || view.region_crop)) {
        picture_aspect = view.view_aspect * view.sample_aspect;
    } else {
        const bool sphere_view = view.sphere && view.projection != 0 && !view.region_crop && sphere_layout;
        if (sphere_view && view.rotated_sphere) picture_aspect = projection_field_of_view(view.projection) / 180.0f;
        else picture_aspect = view.eye_width / std::max(view.eye_height, 1e-6f);
    }
    const float raw = picture_aspect * static_cast<float>(map_height) / static_cast<float>(std::max(map_width, 1u));
    return {.clamped = std::clamp(raw, 0.25f, 4.0f), .raw = raw};
}

}  // namespace nuvra::video::pipeline::refine
