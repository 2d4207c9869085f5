// The depth a colour-plus-depth picture carries in its right half, drawn into the depth chain on
// the GPU: the picture's own depth replaces the model's for these sources.
#include <algorithm>
#include <cmath>

#include "video/pipeline/internal/stages.h"
#include "video/pipeline/shaders/carried_depth.h"

namespace nuvra::video::pipeline::internal {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;

// The longer side of a carried map: enough for the mesh warp's grid, which is no finer.
constexpr std::uint32_t kCarriedSide = 2048;

enum class InputKind : std::uint32_t { LumaCodes = 0, TenBitLowCodes = 1, Rgba = 2 };

Result<void> build_carried_depth(State& s) {
    CarriedDepth& c = s.carried;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
        {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 3, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 4, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
    };
    auto layout = s.device->create_bind_group_layout({.label = "carried-depth-bgl", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    auto module = s.device->create_shader_module({.label = "carried-depth", .entries = shaders::carried_depth().entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&*layout};
    auto pipeline_layout = s.device->create_pipeline_layout({.label = "carried-depth-layout", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    const gpu::ColorTargetState r8[] = {{.format = gpu::Format::R8Unorm}};
    auto pipeline = s.device->create_render_pipeline(
        {.label = "carried-depth-chain",
         .layout = &*pipeline_layout,
         .vertex = {.module = &*module, .entry_point = "vs_main"},
         .fragment = gpu::FragmentState{.module = &*module, .entry_point = "fs_main", .targets = r8}});
    if (!pipeline) return std::unexpected(pipeline.error());
    auto params = make_uniform(*s.device, "carried-chain-params", 32);
    if (!params) return std::unexpected(params.error());
    c.layout = std::move(*layout);
    c.pipeline = std::move(*pipeline);
    c.params = std::move(*params);
    return {};
}

// The depth half's rectangle in the stored picture: the right half, narrowed by the source crop
// as the colour half is.
std::array<float, 4> depth_rect(const State& s) {
    const auto& c = s.view.source_crop;
    return {c[2] * 0.5f, c[3], 0.5f + c[0] * 0.5f, c[1]};
}

// The chain's size: the depth half as shown (turned with the picture), its longer side held to
// kCarriedSide.
PixelSize carried_size(const State& s) {
    const std::array<float, 4> rect = depth_rect(s);
    const PixelSize source = s.input.source_size;
    double w = std::max(1.0, std::round(source.width * double{rect[0]}));
    double h = std::max(1.0, std::round(source.height * double{rect[1]}));
    if (s.view.rotation_turns % 2 == 1) std::swap(w, h);
    const double scale = std::min(1.0, kCarriedSide / std::max(w, h));
    return {static_cast<std::uint32_t>(std::max(1.0, std::round(w * scale))),
            static_cast<std::uint32_t>(std::max(1.0, std::round(h * scale)))};
}

const gpu::TextureView* depth_source(const State& s, InputKind& kind) {
    if (s.input.rgba_input) {
        kind = InputKind::Rgba;
        return s.input.rgba ? &s.input.rgba.view : nullptr;
    }
    kind = s.input.is_planar && s.input.high_bit_depth ? InputKind::TenBitLowCodes : InputKind::LumaCodes;
    return s.input.luma ? &s.input.luma.view : nullptr;
}

}  // namespace

void record_carried_depth(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    CarriedDepth& c = s.carried;
    if (!s.input.has_picture) return;
    if (!s.depth.carried_dirty && c.drawn_serial == s.input.picture_serial) return;
    InputKind kind{};
    const gpu::TextureView* source = depth_source(s, kind);
    if (!source) return;
    if (!c.pipeline && !build_carried_depth(s)) return;  // the failure is in the caller's error scopes
    const PixelSize size = carried_size(s);
    if (!resize_depth_chain(s, size.width, size.height)) return;
    const std::array<float, 4> rect = depth_rect(s);
    const std::array<float, 8> params{rect[0], rect[1], rect[2], rect[3], static_cast<float>(kind), 0, 0, 0};
    write_array(s, c.params, 0, params);
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .view = source}, {.binding = 1, .sampler = &s.passes.sampler},
        {.binding = 2, .buffer = &s.colour.block}, {.binding = 3, .buffer = &s.colour.rotation},
        {.binding = 4, .buffer = &c.params},
    };
    auto group = s.device->create_bind_group({.label = "carried-depth-bind", .layout = &c.layout, .entries = entries});
    if (!group) return;
    const gpu::RenderPassColorAttachment targets[] = {{.view = &s.depth.chain.raw.view, .clear_value = {0, 0, 0, 1}}};
    gpu::RenderPass pass = encoder.begin_render_pass(
        {.label = "carried-depth-pass", .color_attachments = targets, .timestamp_writes = timed(timer, "carried-depth")});
    pass.set_pipeline(c.pipeline);
    pass.set_bind_group(0, *group);
    pass.draw(3, 1);
    pass.end();
    s.depth.carried_dirty = false;
    c.drawn_serial = s.input.picture_serial;
    end_depth_fallback(s, true);
}

}  // namespace nuvra::video::pipeline::internal
