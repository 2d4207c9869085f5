// The depth-driven frame step: the depth model's input made from the current picture on the GPU,
// copied where the CPU can read it, and taken back by the depth worker once the GPU is done.
#include <cstring>

#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"
#include "video/pipeline/shaders/depth_preprocess.h"

namespace nuvra::video::pipeline::internal {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;

constexpr std::uint32_t kLargestInput = 1036;

// The crop the input shows: the source crop, one half of a packed picture shown flat.
NormRect shown_crop(const State& s) {
    const auto& c = s.view.source_crop;
    NormRect crop{c[0], c[1], c[2], c[3]};
    if (s.view.mono_eye != 2) {
        crop.x = crop.x * 0.5f + (s.view.mono_eye == 1 ? 0.5f : 0.0f);
        crop.w *= 0.5f;
    }
    return crop;
}

Result<void> ensure_buffers(State& s, std::uint32_t size) {
    DepthInput& d = s.depth_input;
    if (d.size == size) return {};
    const std::uint64_t bytes = std::uint64_t{size} * size * 12;
    auto output = s.device->create_buffer({.label = "depth-preprocess-output", .size = bytes,
                                           .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
    auto staging = s.device->create_buffer({.label = "depth-preprocess-staging", .size = bytes,
                                            .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    if (!output) return std::unexpected(output.error());
    if (!staging) return std::unexpected(staging.error());
    d.output = std::move(*output);
    d.staging = std::move(*staging);
    d.size = size;
    return {};
}

Result<gpu::BindGroup> input_group(State& s) {
    DepthInput& d = s.depth_input;
    const Input& in = s.input;
    if (in.rgba_input) {
        const gpu::BindGroupEntry entries[] = {
            {.binding = 0, .buffer = &d.params}, {.binding = 1, .buffer = &d.output}, {.binding = 2, .buffer = &s.colour.block},
            {.binding = 3, .sampler = &s.passes.sampler}, {.binding = 4, .view = &in.rgba.view}};
        return s.device->create_bind_group({.label = "depth-preprocess-rgba", .layout = &d.rgba_layout, .entries = entries});
    }
    const gpu::TextureView& b = in.is_planar ? in.plane_u.view : in.chroma.view;
    const gpu::TextureView& c = in.is_planar ? in.plane_v.view : in.chroma.view;
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .buffer = &d.params}, {.binding = 1, .buffer = &d.output}, {.binding = 2, .buffer = &s.colour.block},
        {.binding = 3, .sampler = &s.passes.sampler}, {.binding = 4, .view = &in.luma.view}, {.binding = 5, .view = &b},
        {.binding = 6, .view = &c}};
    return s.device->create_bind_group({.label = "depth-preprocess-nv12", .layout = &d.planes_layout, .entries = entries});
}

}  // namespace

Result<void> build_depth_input(State& s) {
    DepthInput& d = s.depth_input;
    auto module = s.device->create_shader_module({.label = "depth-preprocess", .entries = shaders::depth_preprocess().entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayoutEntry common[] = {
        {.binding = 0, .visibility = ShaderStage::Compute, .type = BindingType::UniformBuffer},
        {.binding = 1, .visibility = ShaderStage::Compute, .type = BindingType::StorageBuffer},
        {.binding = 2, .visibility = ShaderStage::Compute, .type = BindingType::UniformBuffer},
        {.binding = 3, .visibility = ShaderStage::Compute, .type = BindingType::Sampler},
        {.binding = 4, .visibility = ShaderStage::Compute, .type = BindingType::SampledTexture},
        {.binding = 5, .visibility = ShaderStage::Compute, .type = BindingType::SampledTexture},
        {.binding = 6, .visibility = ShaderStage::Compute, .type = BindingType::SampledTexture},
    };
    auto planes = s.device->create_bind_group_layout({.label = "depth-preprocess-nv12-bgl", .entries = common});
    auto rgba = s.device->create_bind_group_layout({.label = "depth-preprocess-rgba-bgl", .entries = std::span(common).first(5)});
    if (!planes) return std::unexpected(planes.error());
    if (!rgba) return std::unexpected(rgba.error());
    d.planes_layout = std::move(*planes);
    d.rgba_layout = std::move(*rgba);
    auto pipeline = [&](gpu::BindGroupLayout& layout, std::string_view label, std::string_view entry) -> Result<gpu::ComputePipeline> {
        const gpu::BindGroupLayout* layouts[] = {&layout};
        auto pl = s.device->create_pipeline_layout({.label = label, .bind_group_layouts = layouts});
        if (!pl) return std::unexpected(pl.error());
        return s.device->create_compute_pipeline({.label = label, .layout = &*pl, .module = &*module, .entry_point = entry});
    };
    auto from_planes = pipeline(d.planes_layout, "depth-preprocess-nv12", "from_planes");
    auto from_planar = pipeline(d.planes_layout, "depth-preprocess-planar", "from_planar");
    auto from_planar_ten = pipeline(d.planes_layout, "depth-preprocess-planar-ten", "from_planar_ten");
    auto from_rgba = pipeline(d.rgba_layout, "depth-preprocess-rgba", "from_rgba");
    for (auto* made : {&from_planes, &from_planar, &from_planar_ten, &from_rgba})
        if (!*made) return std::unexpected(made->error());
    d.from_planes = std::move(*from_planes), d.from_planar = std::move(*from_planar);
    d.from_planar_ten = std::move(*from_planar_ten), d.from_rgba = std::move(*from_rgba);
    auto params = make_uniform(*s.device, "depth-preprocess-uniform", 80);
    if (!params) return std::unexpected(params.error());
    d.params = std::move(*params);
    return {};
}

bool depth_driven_frame_step(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    DepthInput& d = s.depth_input;
    const auto request = std::exchange(d.request, std::nullopt);  // a request is used once
    if (!request) return false;
    if (d.made || !s.input.has_picture) return true;  // declined: the last input is still out
    const std::uint32_t size = std::clamp(request->input_size ? request->input_size : s.depth_size, 1u, kLargestInput);
    if (!ensure_buffers(s, size)) return true;
    auto group = input_group(s);
    if (!group) return true;

    const std::uint32_t turns = s.colour.rotation_words[0] == 0 ? 0u : s.view.rotation_turns;
    const SourceTransform transform = update_source_transform(d.source_transform, shown_crop(s), turns, Clock::now());
    struct {
        std::array<float, 4> window;
        std::array<float, 4> mean;
        std::array<float, 4> inverse_deviation;
        std::array<std::uint32_t, 4> info;
        std::array<std::uint32_t, 4> reserved;
    } params{transform.source_window,
             {request->mean[0], request->mean[1], request->mean[2], 0},
             {1 / request->deviation[0], 1 / request->deviation[1], 1 / request->deviation[2], 0},
             {size, turns, 0, 0},
             {}};
    write(s, d.params, 0, std::as_bytes(std::span(&params, 1)));

    const gpu::ComputePipeline& pipeline = s.input.rgba_input ? d.from_rgba
                                           : !s.input.is_planar ? d.from_planes
                                           : s.input.high_bit_depth ? d.from_planar_ten : d.from_planar;
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "depth-preprocess", .timestamp_writes = timed(timer, "depth-preprocess")});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, *group);
    pass.dispatch_workgroups(workgroups(size, 16), workgroups(size, 16), 1);
    pass.end();
    encoder.copy_buffer_to_buffer(d.output, 0, d.staging, 0, d.output.size());

    const NormRect& crop = transform.crop;
    d.pending_transform = {.rect = {crop.w, crop.h, crop.x, crop.y}, .quarter_turns = turns, .mirror = 0};
    d.made = ModelInput{.tag = request->tag, .frame_key = request->frame_key, .size = size, .transform = d.pending_transform};
    return true;
}

std::optional<ModelInput> take_model_input(State& s, gpu::SubmissionIndex submitted) {
    DepthInput& d = s.depth_input;
    if (!d.made || s.queue.queue().completed() < submitted) return std::nullopt;
    ModelInput input = std::move(*d.made);
    d.made.reset();
    input.values.resize(std::size_t{3} * input.size * input.size);
    std::memcpy(input.values.data(), d.staging.mapped().data(), input.values.size() * sizeof(float));
    return input;
}

}  // namespace nuvra::video::pipeline::internal
