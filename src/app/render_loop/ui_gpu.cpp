#include "app/render_loop/internal/ui_gpu.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "app/render_loop/internal/full_target.h"
#include "app/render_loop/shaders/ui_compositor.h"
#include "app/render_loop/shaders/ui_logo.h"

namespace nuvra::app::render_loop::internal {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;

constexpr std::uint64_t kCompositorUniformBytes = 48;

// Colour and alpha both One / OneMinusSrcAlpha: what the UI draws is premultiplied.
constexpr gpu::BlendState kPremultiplied{
    .color = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
    .alpha = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}};

template <class T>
Result<T> made(Result<T> result, T& slot) {
    if (result) slot = std::move(*result);
    return result;
}

}  // namespace

Result<gpu::RenderPipeline> full_target_pipeline(gpu::Device& device, std::string_view label,
                                                 const gpu::PipelineLayout& layout, const gpu::ShaderModule& module,
                                                 std::string_view fragment, gpu::Format format,
                                                 std::optional<gpu::BlendState> blend) {
    const gpu::ColorTargetState targets[] = {{.format = format, .blend = blend}};
    return device.create_render_pipeline({.label = label,
                                          .layout = &layout,
                                          .vertex = {.module = &module, .entry_point = "vs_main"},
                                          .fragment = gpu::FragmentState{.module = &module, .entry_point = fragment,
                                                                         .targets = targets}});
}

Result<gpu::PipelineLayout> layout_over(gpu::Device& device, std::string_view label, const gpu::BindGroupLayout& group) {
    const gpu::BindGroupLayout* groups[] = {&group};
    return device.create_pipeline_layout({.label = label, .bind_group_layouts = groups});
}

std::uint32_t full_mip_count(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::uint32_t>(std::bit_width(std::max({width, height, 1u})));
}

Result<void> UiCanvasPair::ensure(gpu::Device& device, gpu::Format format, std::uint32_t width, std::uint32_t height) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (width == width_ && height == height_ && format == format_) return {};
    const std::uint32_t mips = full_mip_count(width, height);
    Eye made_eyes[2];
    for (Eye& eye : made_eyes) {
        auto texture = device.create_texture({.label = "ui-offscreen",
                                              .size = {width, height, 1},
                                              .format = format,
                                              .usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::RenderTarget |
                                                       gpu::TextureUsage::CopySrc,
                                              .mip_level_count = mips});
        if (!texture) return std::unexpected(texture.error());
        auto full = device.create_texture_view(*texture, {.label = "ui-offscreen"});
        auto mip0 = device.create_texture_view(*texture, {.label = "ui-offscreen-mip0", .mip_level_count = 1});
        if (!full) return std::unexpected(full.error());
        if (!mip0) return std::unexpected(mip0.error());
        eye = {std::move(*texture), std::move(*full), std::move(*mip0)};
    }
    eyes_[0] = std::move(made_eyes[0]);
    eyes_[1] = std::move(made_eyes[1]);
    width_ = width;
    height_ = height;
    mip_levels_ = mips;
    format_ = format;
    return {};
}

void UiCanvasPair::clear(gpu::CommandEncoder& encoder) const {
    constexpr std::string_view kLabels[] = {"ui-canvas-clear-left", "ui-canvas-clear-right"};
    for (int eye = 0; eye < 2; ++eye) {
        const gpu::RenderPassColorAttachment target[] = {{.view = &eyes_[eye].mip0, .clear_value = {0, 0, 0, 0}}};
        encoder.begin_render_pass({.label = kLabels[eye], .color_attachments = target}).end();
    }
}

float ui_white_scale(float requested) { return std::isfinite(requested) && requested > 0.0f ? requested : 1.0f; }

Result<UiGpuResources> create_ui_canvas_and_logo(gpu::Device& device, gpu::Format format, std::uint32_t width,
                                                 std::uint32_t height, bool holds_hdr) {
    UiGpuResources ui;
    ui.holds_hdr = holds_hdr;
    if (auto ensured = ui.canvases.ensure(device, format, width, height); !ensured) return std::unexpected(ensured.error());
    UiLogo& logo = ui.logo;
    if (auto r = made(device.create_buffer({.label = "ui-logo-uniforms", .size = kLogoUniformBytes,
                                            .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
                      logo.uniforms); !r)
        return std::unexpected(r.error());
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
    };
    if (auto r = made(device.create_bind_group_layout({.label = "ui-logo-bgl", .entries = entries}), logo.layout); !r)
        return std::unexpected(r.error());
    if (auto r = made(layout_over(device, "ui-logo-pl", logo.layout), logo.pipeline_layout); !r)
        return std::unexpected(r.error());
    auto module = device.create_shader_module({.label = "ui-logo-shader", .entries = shaders::ui_logo().entries});
    if (!module) return std::unexpected(module.error());
    if (auto r = made(full_target_pipeline(device, "ui-logo-pipeline", logo.pipeline_layout, *module, "fs_main", format,
                                           kPremultiplied),
                      logo.pipeline); !r)
        return std::unexpected(r.error());
    return ui;
}

namespace {

Result<UiCompositor> create_compositor(gpu::Device& device, gpu::Format format, bool carries_light, float white_scale) {
    UiCompositor compositor;
    compositor.white_scale = ui_white_scale(white_scale);
    const auto fragment_and_vertex = ShaderStage::Vertex | ShaderStage::Fragment;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = fragment_and_vertex, .type = BindingType::UniformBuffer},
        {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 3, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
        {.binding = 4, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 5, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 6, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
    };
    if (auto r = made(device.create_bind_group_layout({.label = "ui-compositor-bgl", .entries = entries}), compositor.layout); !r)
        return std::unexpected(r.error());
    if (auto r = made(layout_over(device, "ui-compositor-pl", compositor.layout), compositor.pipeline_layout); !r)
        return std::unexpected(r.error());
    if (auto r = made(device.create_sampler({.label = "ui-compositor-sampler", .mag_filter = gpu::FilterMode::Linear,
                                             .min_filter = gpu::FilterMode::Linear, .lod_max_clamp = 32.0f}),
                      compositor.sampler); !r)
        return std::unexpected(r.error());
    if (auto r = made(device.create_buffer({.label = "ui-compositor-uniforms", .size = kCompositorUniformBytes,
                                            .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
                      compositor.uniforms); !r)
        return std::unexpected(r.error());
    if (auto r = made(device.create_buffer({.label = "ui-compositor-white", .size = 16,
                                            .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
                      compositor.white); !r)
        return std::unexpected(r.error());
    auto module = device.create_shader_module({.label = "ui-compositor-shader", .entries = shaders::ui_compositor().entries});
    if (!module) return std::unexpected(module.error());
    if (auto r = made(full_target_pipeline(device, "ui-compositor-pipeline", compositor.pipeline_layout, *module,
                                           carries_light ? "fs_main_light" : "fs_main", format, kPremultiplied),
                      compositor.pipeline); !r)
        return std::unexpected(r.error());
    return compositor;
}

}  // namespace

Result<void> create_ui_pipelines(UiGpuResources& ui, gpu::Device& device, gpu::Format format, float white_scale,
                                 bool backdrop_off) {
    auto compositor = create_compositor(device, format, ui.holds_hdr, white_scale);
    if (!compositor) return std::unexpected(compositor.error());
    ui.compositor = std::move(*compositor);
    if (backdrop_off) return {};
    auto blur = ui::BackdropBlur::create(device, format);
    if (!blur) return std::unexpected(blur.error());
    ui.backdrop = std::move(*blur);
    return {};
}

Result<void> composite_ui(const UiGpuResources& ui, gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                          gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
    if (!ui.compositor) return {};
    const UiCompositor& c = *ui.compositor;
    const float placement[12] = {0, 0, 1, 1, /* opacity, eye */ 1, 0, 0, 0, 0, 0, 0, 0};
    queue.write_buffer(c.uniforms, 0, std::as_bytes(std::span(placement)));
    const gpu::TextureView& left = ui.canvases.mip0(0);
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .buffer = &c.uniforms}, {.binding = 1, .view = &left},
        {.binding = 2, .view = &ui.canvases.mip0(1)}, {.binding = 3, .sampler = &c.sampler},
        {.binding = 4, .buffer = &c.white},         {.binding = 5, .view = &left},
        {.binding = 6, .sampler = &c.sampler},
    };
    auto group = device.create_bind_group({.label = "ui-compositor-bg", .layout = &c.layout, .entries = entries});
    if (!group) return std::unexpected(group.error());
    const gpu::RenderPassColorAttachment attachments[] = {{.view = &target, .load_op = gpu::LoadOp::Load}};
    gpu::RenderPass pass = encoder.begin_render_pass({.label = "ui-composite", .color_attachments = attachments});
    pass.set_pipeline(c.pipeline);
    pass.set_bind_group(0, *group);
    pass.draw(3);
    pass.end();
    return {};
}

void write_compositor_white(UiCompositor& compositor, const gpu::queue_gate::GatedQueue& queue, float white_scale) {
    compositor.white_scale = ui_white_scale(white_scale);
    const float block[4] = {1.0f / compositor.white_scale, 0.0f, 0.0f, 0.0f};
    queue.write_buffer(compositor.white, 0, std::as_bytes(std::span(block)));
}

bool write_logo_uniforms(const UiLogo& logo, const gpu::queue_gate::GatedQueue& queue, const LogoPlacement& placement) {
    const LogoUniforms block = logo_uniforms(placement);
    queue.write_buffer(logo.uniforms, 0, block.bytes);
    return block.drawn;
}

}  // namespace nuvra::app::render_loop::internal
