// The end of the pipeline: the five output packings with their bind groups and surface
// pipelines, the sharpening of what the output shows, the ambient backdrop and the output
// composite.
#include <fmt/core.h>

#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"
#include "video/pipeline/shaders/ambient_blur.h"
#include "video/pipeline/shaders/output_anaglyph.h"
#include "video/pipeline/shaders/output_interleaved.h"
#include "video/pipeline/shaders/output_mono.h"
#include "video/pipeline/shaders/output_sbs.h"
#include "video/pipeline/shaders/output_tb.h"
#include "video/pipeline/shaders/sharpen.h"

namespace nuvra::video::pipeline::internal {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;

constexpr std::uint64_t kOutputUniformBytes = 288;

enum Group : std::size_t { kSharpEyes = 0, kPlainEyes = 1, kSharpSingle = 2, kFilteredSingle = 3 };

const gpu::StoredShader& variant_shader(std::size_t index) {
    switch (index) {
        case 0: return shaders::output_sbs();
        case 1: return shaders::output_tb();
        case 2: return shaders::output_anaglyph();
        case 3: return shaders::output_interleaved();
        default: return shaders::output_mono();
    }
}

// Which eyes the output shows: mono packings one, the others both.
std::array<bool, 2> shown_eyes(const State& s) {
    return {s.view.packing.draws_eye(0), s.view.packing.draws_eye(1)};
}

bool is_sharpening(const State& s) { return s.depth.settings.sharpen > 0.0f; }

Result<gpu::RenderPipeline> make_ambient_pipeline(State& s, const gpu::ShaderModule& module, const gpu::PipelineLayout& layout,
                                                  std::string_view label, std::string_view entry) {
    const gpu::ColorTargetState targets[] = {{.format = gpu::Format::Rgba8Unorm}};
    return s.device->create_render_pipeline({.label = label, .layout = &layout,
                                             .vertex = {.module = &module, .entry_point = "vs_main"},
                                             .fragment = gpu::FragmentState{.module = &module, .entry_point = entry, .targets = targets}});
}

}  // namespace

std::size_t output_variant_for(const Packing& packing) { return static_cast<std::size_t>(packing.layout); }

Result<void> build_outputs(State& s) {
    Passes& p = s.passes;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
        {.binding = 3, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 4, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture,
         .view_dimension = gpu::ViewDimension::D2Array},
        {.binding = 5, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 6, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
    };
    auto layout = s.device->create_bind_group_layout({.label = "output-bgl", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    p.output_layout = std::move(*layout);
    const gpu::BindGroupLayout* layouts[] = {&p.output_layout};
    auto pipeline_layout = s.device->create_pipeline_layout({.label = "output-layout", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    p.output_pipeline_layout = std::move(*pipeline_layout);
    constexpr std::string_view kIds[] = {"sbs", "tb", "anaglyph", "interleaved", "mono"};
    for (std::size_t i = 0; i < p.variants.size(); ++i) {
        OutputVariant& v = p.variants[i];
        v.id = kIds[i];
        auto module = s.device->create_shader_module({.label = v.id, .entries = variant_shader(i).entries});
        if (!module) return std::unexpected(module.error());
        v.module = std::move(*module);
        auto uniform = make_uniform(*s.device, v.id, kOutputUniformBytes);
        if (!uniform) return std::unexpected(uniform.error());
        v.uniform = std::move(*uniform);
    }
    auto params = make_uniform(*s.device, "pipeline-subtitle-params", 16);
    if (!params) return std::unexpected(params.error());
    s.targets.subtitle_params = std::move(*params);
    write_array(s, s.targets.subtitle_params, 0, std::array<float, 4>{});

    const gpu::BindGroupLayoutEntry sharpen_entries[] = {
        {.binding = 0, .visibility = ShaderStage::Compute, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = ShaderStage::Compute, .type = BindingType::StorageTexture,
         .storage_format = gpu::Format::Rgba16Float},
        {.binding = 2, .visibility = ShaderStage::Compute, .type = BindingType::UniformBuffer},
    };
    auto sharpen_layout = s.device->create_bind_group_layout({.label = "sharpen-bgl", .entries = sharpen_entries});
    if (!sharpen_layout) return std::unexpected(sharpen_layout.error());
    p.sharpen_layout = std::move(*sharpen_layout);
    const gpu::BindGroupLayout* sharpen_layouts[] = {&p.sharpen_layout};
    auto sharpen_pl = s.device->create_pipeline_layout({.label = "sharpen-layout", .bind_group_layouts = sharpen_layouts});
    auto sharpen_module = s.device->create_shader_module({.label = "sharpen", .entries = shaders::sharpen().entries});
    if (!sharpen_pl) return std::unexpected(sharpen_pl.error());
    if (!sharpen_module) return std::unexpected(sharpen_module.error());
    auto sharpen = s.device->create_compute_pipeline(
        {.label = "sharpen", .layout = &*sharpen_pl, .module = &*sharpen_module, .entry_point = "main"});
    if (!sharpen) return std::unexpected(sharpen.error());
    p.sharpen = std::move(*sharpen);
    auto sharpen_uniform = make_uniform(*s.device, "sharpen-uniform", 16);
    if (!sharpen_uniform) return std::unexpected(sharpen_uniform.error());
    p.sharpen_uniform = std::move(*sharpen_uniform);
    return build_ambient(s);
}

Result<void> build_ambient(State& s) {
    Passes& p = s.passes;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
    };
    auto layout = s.device->create_bind_group_layout({.label = "ambient-blur-bgl", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    p.ambient_layout = std::move(*layout);
    const gpu::BindGroupLayout* layouts[] = {&p.ambient_layout};
    auto pipeline_layout = s.device->create_pipeline_layout({.label = "ambient-blur-pl", .bind_group_layouts = layouts});
    auto module = s.device->create_shader_module({.label = "ambient-blur-shader", .entries = shaders::ambient_blur().entries});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    if (!module) return std::unexpected(module.error());
    auto box = make_ambient_pipeline(s, *module, *pipeline_layout, "ambient-blur-box", "fs_main");
    auto gauss_h = make_ambient_pipeline(s, *module, *pipeline_layout, "ambient-blur-gauss-h", "fs_gauss_h");
    auto gauss_v = make_ambient_pipeline(s, *module, *pipeline_layout, "ambient-blur-gauss-v", "fs_gauss_v");
    if (!box) return std::unexpected(box.error());
    if (!gauss_h) return std::unexpected(gauss_h.error());
    if (!gauss_v) return std::unexpected(gauss_v.error());
    p.ambient_box = std::move(*box), p.ambient_gauss_h = std::move(*gauss_h), p.ambient_gauss_v = std::move(*gauss_v);
    using gpu::TextureUsage;
    struct Spec {
        Tex* target;
        std::string_view label;
        std::uint32_t width, height;
        TextureUsage usage;
    };
    const Spec specs[] = {
        {&p.ambient_mid, "ambient-blur-mid", 480, 270, TextureUsage::Sampled | TextureUsage::RenderTarget},
        {&p.ambient_final, "ambient-blur-final", 120, 68, TextureUsage::Sampled | TextureUsage::RenderTarget},
        {&p.ambient_h, "ambient-blur-h", 120, 68, TextureUsage::CopySrc | TextureUsage::Sampled | TextureUsage::RenderTarget},
        {&p.ambient_smoothed, "ambient-blur-smoothed", 120, 68,
         TextureUsage::CopySrc | TextureUsage::Sampled | TextureUsage::RenderTarget},
    };
    for (const Spec& spec : specs) {
        auto tex = make_texture(*s.device, {.label = spec.label, .size = {spec.width, spec.height, 1},
                                            .format = gpu::Format::Rgba8Unorm, .usage = spec.usage});
        if (!tex) return std::unexpected(tex.error());
        *spec.target = std::move(*tex);
    }
    return {};
}

Result<void> build_sharpen_groups(State& s) {
    Passes& p = s.passes;
    Targets& t = s.targets;
    if (!t.left || !t.filtered) return {};
    auto group = [&](std::string_view label, const Tex& source, const Tex& target) {
        const gpu::BindGroupEntry entries[] = {
            {.binding = 0, .view = &source.view}, {.binding = 1, .view = &target.view}, {.binding = 2, .buffer = &p.sharpen_uniform}};
        return s.device->create_bind_group({.label = label, .layout = &p.sharpen_layout, .entries = entries});
    };
    auto left = group("sharpen-bg-left", t.left, t.sharp_left);
    auto right = group("sharpen-bg-right", t.right, t.sharp_right);
    auto mono = group("sharpen-bg-mono-passthrough", t.filtered, t.sharp_left);
    if (!left) return std::unexpected(left.error());
    if (!right) return std::unexpected(right.error());
    if (!mono) return std::unexpected(mono.error());
    p.sharpen_groups = {std::move(*left), std::move(*right)};
    p.sharpen_mono = std::move(*mono);
    return {};
}

Result<void> build_packing_bind_groups(State& s) {
    Passes& p = s.passes;
    Targets& t = s.targets;
    if (!t.left || !t.filtered || !t.subtitle) return {};
    const bool swap = s.view.eye_flags.swap_eyes;
    const std::array<std::pair<const Tex*, const Tex*>, 4> pairs{{
        {swap ? &t.sharp_right : &t.sharp_left, swap ? &t.sharp_left : &t.sharp_right},
        {swap ? &t.right : &t.left, swap ? &t.left : &t.right},
        {&t.sharp_left, &t.sharp_left},
        {&t.filtered, &t.filtered},
    }};
    for (OutputVariant& v : p.variants) {
        for (std::size_t g = 0; g < pairs.size(); ++g) {
            const gpu::BindGroupEntry entries[] = {
                {.binding = 0, .view = &pairs[g].first->view}, {.binding = 1, .view = &pairs[g].second->view},
                {.binding = 2, .sampler = &p.sampler}, {.binding = 3, .buffer = &v.uniform},
                {.binding = 4, .view = &t.subtitle.view}, {.binding = 5, .buffer = &t.subtitle_params},
                {.binding = 6, .view = &p.ambient_smoothed.view},
            };
            auto group = s.device->create_bind_group({.label = v.id, .layout = &p.output_layout, .entries = entries});
            if (!group) return std::unexpected(group.error());
            v.groups[g] = std::move(*group);
        }
    }
    return {};
}

void write_initial_output_uniforms(State& s) {
    for (std::size_t i = 0; i < s.passes.variants.size(); ++i) {
        std::array<std::byte, kOutputUniformBytes> bytes{};
        auto put_f32 = [&](std::size_t offset, float v) { std::memcpy(bytes.data() + offset, &v, 4); };
        auto put_u32 = [&](std::size_t offset, std::uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); };
        const float head[10] = {0, 0, 1, 1, 0, 0, 1, 0, 0, 0};
        std::memcpy(bytes.data(), head, sizeof head);
        put_f32(72, s.colour.sdr_white_scale);
        for (std::size_t at : {80u, 112u}) {  // the whole picture as the one region, for both eyes
            const float region[8] = {0, 0, 1, 1, 1, 1, 0, 0};
            std::memcpy(bytes.data() + at, region, sizeof region);
        }
        put_u32(144, 0), put_u32(148, 0), put_u32(152, 255), put_u32(156, 0);
        put_f32(160, s.view.view_offset_scale[0]), put_f32(164, s.view.view_offset_scale[1]);
        if (i == 4) put_u32(176, s.view.packing.only_eye == Packing::Eye::Right ? 1 : 0);
        if (i == 2) put_u32(272, 1);
        write(s, s.passes.variants[i].uniform, 0, bytes);
    }
    write_output_options(s);
}

void record_sharpen(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    if (!is_sharpening(s)) return;
    Passes& p = s.passes;
    const PixelSize eye{raised(s.targets.eye_size.width), raised(s.targets.eye_size.height)};
    if (shows_single_picture(s)) {
        const std::array<std::uint64_t, 5> key{1, s.counters.filter_runs + s.counters.conversions_filtered,
                                               std::bit_cast<std::uint32_t>(s.depth.settings.sharpen) |
                                                   std::uint64_t{std::bit_cast<std::uint32_t>(s.colour.headroom)} << 32,
                                               std::uint64_t{eye.width} << 32 | eye.height, s.counters.sharpen_runs};
        if (s.view.is_still_picture && s.counters.sharpen_key && (*s.counters.sharpen_key)[0] == key[0] &&
            (*s.counters.sharpen_key)[1] == key[1] && (*s.counters.sharpen_key)[2] == key[2] && (*s.counters.sharpen_key)[3] == key[3])
            return;
        gpu::ComputePass pass = encoder.begin_compute_pass({.label = "sharpen-mono-passthrough", .timestamp_writes = timed(timer, "sharpen")});
        pass.set_pipeline(p.sharpen);
        pass.set_bind_group(0, p.sharpen_mono);
        pass.dispatch_workgroups(workgroups(eye.width, 8), workgroups(eye.height, 8), 1);
        pass.end();
        ++s.counters.sharpen_runs;
        s.counters.sharpen_key = key;
        return;
    }
    ++s.counters.sharpen_runs;
    const auto shown = shown_eyes(s);
    constexpr std::string_view kLabels[] = {"sharpen-left", "sharpen-right"};
    for (int e = 0; e < 2; ++e) {
        if (!shown[e]) continue;
        gpu::ComputePass pass = encoder.begin_compute_pass({.label = kLabels[e], .timestamp_writes = timed(timer, "sharpen")});
        pass.set_pipeline(p.sharpen);
        pass.set_bind_group(0, p.sharpen_groups[e]);
        pass.dispatch_workgroups(workgroups(eye.width, 8), workgroups(eye.height, 8), 1);
        pass.end();
    }
}

void record_ambient_blur(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    if (!s.view.needs_ambient_blur) return;
    Passes& p = s.passes;
    const Tex& source = is_sharpening(s) ? s.targets.sharp_left : shows_single_picture(s) ? s.targets.filtered : s.targets.left;
    if (!source) return;
    if (p.ambient_source_id != source.texture.id()) {
        const std::array<const Tex*, 4> inputs{&source, &p.ambient_mid, &p.ambient_final, &p.ambient_h};
        constexpr std::string_view kLabels[] = {"ambient-blur-down-1", "ambient-blur-down-2", "ambient-blur-gauss-h",
                                                "ambient-blur-gauss-v"};
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &inputs[i]->view}, {.binding = 1, .sampler = &p.sampler}};
            auto group = s.device->create_bind_group({.label = kLabels[i], .layout = &p.ambient_layout, .entries = entries});
            if (!group) return;
            p.ambient_groups[i] = std::move(*group);
        }
        p.ambient_source_id = source.texture.id();
    }
    struct Step {
        std::string_view label;
        const Tex* target;
        const gpu::RenderPipeline* pipeline;
    };
    const Step steps[] = {{"ambient-blur-down-1", &p.ambient_mid, &p.ambient_box},
                          {"ambient-blur-down-2", &p.ambient_final, &p.ambient_box},
                          {"ambient-blur-gauss-h", &p.ambient_h, &p.ambient_gauss_h},
                          {"ambient-blur-gauss-v", &p.ambient_smoothed, &p.ambient_gauss_v}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const gpu::RenderPassColorAttachment targets[] = {{.view = &steps[i].target->view, .clear_value = {0, 0, 0, 1}}};
        gpu::RenderPass pass = encoder.begin_render_pass(
            {.label = steps[i].label, .color_attachments = targets, .timestamp_writes = timed(timer, steps[i].label)});
        pass.set_pipeline(*steps[i].pipeline);
        pass.set_bind_group(0, p.ambient_groups[i]);
        pass.draw(3, 1);
        pass.end();
    }
}

void record_output_composite(State& s, gpu::CommandEncoder& encoder, const gpu::TextureView& output, gpu::GpuPassTimer* timer) {
    OutputVariant& v = s.passes.variants[output_variant_for(s.view.packing)];
    const gpu::Format format = output.desc().format;
    const bool carries_light = s.colour.output.surface_carries_light;
    auto found = v.pipelines.find({format, carries_light});
    if (found == v.pipelines.end()) {
        const gpu::ColorTargetState targets[] = {{.format = format}};
        auto pipeline = s.device->create_render_pipeline({
            .label = v.id,
            .layout = &s.passes.output_pipeline_layout,
            .vertex = {.module = &v.module, .entry_point = "vs_main"},
            .fragment = gpu::FragmentState{.module = &v.module, .entry_point = carries_light ? "fs_main_light" : "fs_main",
                                           .targets = targets},
        });
        if (!pipeline) return;  // the error went to the caller's scopes
        found = v.pipelines.emplace(std::pair{format, carries_light}, std::move(*pipeline)).first;
    }
    const bool sharp = is_sharpening(s);
    const Group group = shows_single_picture(s) ? (sharp ? kSharpSingle : kFilteredSingle) : (sharp ? kSharpEyes : kPlainEyes);
    const gpu::RenderPassColorAttachment targets[] = {{.view = &output, .clear_value = {0, 0, 0, 1}}};
    gpu::RenderPass pass =
        encoder.begin_render_pass({.label = "output-composite", .color_attachments = targets, .timestamp_writes = timed(timer, "output")});
    pass.set_pipeline(found->second);
    pass.set_bind_group(0, v.groups[group]);
    pass.draw(3, 1);
    pass.end();
}

}  // namespace nuvra::video::pipeline::internal

namespace nuvra::video::pipeline {
namespace {

void write_subtitle_params(internal::State& s) {
    const bool two = s.targets.subtitle_layers == 2;
    internal::write_array(s, s.targets.subtitle_params, 0,
                          std::array<float, 4>{s.view.subtitles_shown ? 1.0f : 0.0f, s.view.subtitle_shift, 0.0f,
                                               two ? 1.0f : 0.0f});
}

}  // namespace

Result<void> VideoPipeline::set_subtitle_layer(std::span<const std::uint8_t> premultiplied, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t layers, float shift) {
    internal::State& s = *state_;
    const PixelSize size = s.targets.subtitle_size;
    if (width != size.width || height != size.height)
        return fail(ErrorKind::InvalidInput, fmt::format("subtitle canvas size {}x{} does not match pipeline {}x{}", width,
                                                         height, size.width, size.height));
    if (layers != 1 && layers != 2)
        return fail(ErrorKind::InvalidInput,
                    fmt::format("subtitle canvas has {} layers, only one or two (one per eye) are supported", layers));
    const std::uint64_t expected = std::uint64_t{width} * height * layers * 4;
    if (premultiplied.size() != expected || expected == 0)
        return fail(ErrorKind::InvalidInput,
                    fmt::format("subtitle atlas byte length {} != expected {}", premultiplied.size(), expected));
    if (layers != s.targets.subtitle_layers) {
        if (!internal::make_subtitle_texture(s, size, layers)) return fail("subtitle layer could not be made");
        if (auto rebuilt = internal::build_packing_bind_groups(s); !rebuilt) return rebuilt;
    }
    s.queue.write_texture({.texture = &s.targets.subtitle.texture}, std::as_bytes(premultiplied),
                          {.bytes_per_row = width * 4, .rows_per_image = height}, {width, height, layers});
    s.view.subtitles_shown = true;
    s.view.subtitle_shift = shift;
    write_subtitle_params(s);
    return {};
}

void VideoPipeline::set_subtitle_shift(float shift) {
    internal::State& s = *state_;
    if (shift == s.view.subtitle_shift) return;
    s.view.subtitle_shift = shift;
    write_subtitle_params(s);
}

void VideoPipeline::hide_subtitles() {
    internal::State& s = *state_;
    if (!s.view.subtitles_shown) return;
    s.view.subtitles_shown = false;
    write_subtitle_params(s);
}

bool VideoPipeline::subtitles_shown() const { return state_->view.subtitles_shown; }

PixelSize VideoPipeline::subtitle_size() const { return state_->targets.subtitle_size; }

}  // namespace nuvra::video::pipeline
