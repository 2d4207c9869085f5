// build_edit_chain: every layout, shader and pipeline of the edit chain that does not depend on a
// picture's size, the fixed parameter buffers, the placeholders that keep every binding valid
// before the first picture, and the develop-tools thread.
#include <cstring>

#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/params/warp_mesh.h"
#include "video/pipeline/edit_chain/shaders/edit_atmos.h"
#include "video/pipeline/edit_chain/shaders/edit_blit.h"
#include "video/pipeline/edit_chain/shaders/edit_denoise.h"
#include "video/pipeline/edit_chain/shaders/edit_extract.h"
#include "video/pipeline/edit_chain/shaders/edit_guided.h"
#include "video/pipeline/edit_chain/shaders/edit_overlay.h"
#include "video/pipeline/edit_chain/shaders/edit_pyramid.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

using gpu::BindingType;
using gpu::BufferUsage;
using gpu::ShaderStage;
using gpu::TextureSampleType;
using gpu::TextureUsage;
using gpu::ViewDimension;
constexpr ShaderStage kF = ShaderStage::Fragment;
constexpr ShaderStage kC = ShaderStage::Compute;

Result<gpu::BindGroupLayout> layout(gpu::Device& device, std::string_view label, std::span<const gpu::BindGroupLayoutEntry> entries) {
    return device.create_bind_group_layout({.label = label, .entries = entries});
}

gpu::BindGroupLayoutEntry uniform(std::uint32_t binding, ShaderStage stage = kF) {
    return {.binding = binding, .visibility = stage, .type = BindingType::UniformBuffer};
}
gpu::BindGroupLayoutEntry texture(std::uint32_t binding, bool filterable, ShaderStage stage = kF,
                                  ViewDimension dimension = ViewDimension::D2) {
    return {.binding = binding, .visibility = stage, .type = BindingType::SampledTexture,
            .sample_type = filterable ? TextureSampleType::Float : TextureSampleType::UnfilterableFloat, .view_dimension = dimension};
}
gpu::BindGroupLayoutEntry sampler(std::uint32_t binding, ShaderStage stage = kF) {
    return {.binding = binding, .visibility = stage, .type = BindingType::Sampler};
}
gpu::BindGroupLayoutEntry storage_texture(std::uint32_t binding, gpu::Format format) {
    return {.binding = binding, .visibility = kC, .type = BindingType::StorageTexture, .storage_format = format,
            .access = gpu::StorageAccess::WriteOnly};
}

Result<void> build_layouts(ChainState& s) {
    gpu::Device& d = *s.device;
    Layouts& l = s.layouts;
    const gpu::BindGroupLayoutEntry extract[] = {uniform(0, ShaderStage::Vertex | kF), texture(1, true), sampler(2)};
    const gpu::BindGroupLayoutEntry denoise[] = {uniform(0), texture(1, true), sampler(2)};
    const gpu::BindGroupLayoutEntry blit[] = {texture(0, true), sampler(1)};
    const gpu::BindGroupLayoutEntry overlay[] = {texture(0, false), uniform(1), texture(2, false)};
    const gpu::BindGroupLayoutEntry develop[] = {uniform(0),        texture(1, true),  sampler(2),        texture(3, true),
                                                 texture(4, false), texture(5, false), texture(6, false), uniform(7)};
    const gpu::BindGroupLayoutEntry curve[] = {texture(0, true), sampler(1)};
    const gpu::BindGroupLayoutEntry mask[] = {texture(0, true), texture(1, true, kF, ViewDimension::D2Array)};
    const gpu::BindGroupLayoutEntry weights[] = {texture(0, false, kF, ViewDimension::D2Array)};
    const gpu::BindGroupLayoutEntry pyramid[] = {texture(0, false, kC), storage_texture(1, gpu::Format::Rgba16Float), uniform(2, kC)};
    const gpu::BindGroupLayoutEntry guided[] = {texture(0, false, kC), storage_texture(1, gpu::Format::Rgba32Float), uniform(2, kC)};
    const gpu::BindGroupLayoutEntry atmos[] = {texture(0, false, kC),
                                               {.binding = 1, .visibility = kC, .type = BindingType::StorageBuffer}};
    const std::pair<gpu::BindGroupLayout*, std::pair<std::string_view, std::span<const gpu::BindGroupLayoutEntry>>> all[] = {
        {&l.extract, {"edit-extract-bgl", extract}}, {&l.denoise, {"edit-denoise-bgl", denoise}},
        {&l.blit, {"edit-blit-bgl", blit}},          {&l.overlay, {"edit-overlay-bgl", overlay}},
        {&l.develop, {"edit-develop-bgl", develop}}, {&l.curve, {"edit-curve-bgl", curve}},
        {&l.mask, {"edit-mask-bgl", mask}},          {&l.weights, {"edit-weights-bgl", weights}},
        {&l.pyramid, {"edit-pyramid-bgl", pyramid}}, {&l.guided, {"edit-guided-bgl", guided}},
        {&l.atmos, {"edit-atmos-bgl", atmos}},
    };
    for (const auto& [target, spec] : all)
        if (auto ok = take(*target, layout(d, spec.first, spec.second)); !ok) return ok;
    auto flat = build_flat_depth(d);
    if (!flat) return std::unexpected(flat.error());
    l.flat_depth = std::move(flat->first);
    s.flat = std::move(flat->second);
    return {};
}

Result<void> build_render_passes(ChainState& s) {
    gpu::Device& d = *s.device;
    StaticPipelines& p = s.pipelines;
    if (auto ok = take(p.extract, [&]() -> Result<gpu::RenderPipeline> {
            auto module = shader_module(d, "edit-extract", shaders::edit_extract());
            if (!module) return std::unexpected(module.error());
            const gpu::VertexAttribute attributes[] = {{.format = gpu::VertexFormat::Float32x2, .offset = 0, .shader_location = 0},
                                                       {.format = gpu::VertexFormat::Float32x2, .offset = 8, .shader_location = 1}};
            const gpu::VertexBufferLayout buffers[] = {{.stride = 16, .attributes = attributes}};
            const gpu::BindGroupLayout* layouts[] = {&s.layouts.extract};
            const gpu::ColorTargetState targets[] = {{.format = gpu::Format::Rgba16Float}};
            return build_render_pipeline(d, {.label = "edit-extract", .module = &*module, .layouts = layouts,
                                             .vertex_buffers = buffers, .targets = targets});
        }());
        !ok)
        return ok;
    if (auto ok = take(p.denoise, build_fullscreen_pipeline(d, "edit-denoise", shaders::edit_denoise(), s.layouts.denoise,
                                                            gpu::Format::Rgba16Float));
        !ok)
        return ok;
    if (auto ok = take(p.blit, build_fullscreen_pipeline(d, "edit-blit", shaders::edit_blit(), s.layouts.blit, gpu::Format::Rgba16Float));
        !ok)
        return ok;
    auto overlay = shader_module(d, "edit-overlay", shaders::edit_overlay());
    if (!overlay) return std::unexpected(overlay.error());
    const gpu::BindGroupLayout* overlay_layouts[] = {&s.layouts.overlay, &s.layouts.flat_depth};
    const gpu::ColorTargetState one[] = {{.format = gpu::Format::Rgba16Float}};
    const gpu::ColorTargetState two[] = {{.format = gpu::Format::Rgba16Float}, {.format = gpu::Format::Rgba16Float}};
    if (auto ok = take(p.overlay, build_render_pipeline(d, {.label = "edit-overlay", .module = &*overlay, .layouts = overlay_layouts,
                                                            .targets = one}));
        !ok)
        return ok;
    return take(p.overlay_pair, build_render_pipeline(d, {.label = "edit-overlay-pair", .module = &*overlay, .fragment_entry = "fs_pair",
                                                         .layouts = overlay_layouts, .targets = two}));
}

Result<void> build_compute_passes(ChainState& s) {
    gpu::Device& d = *s.device;
    StaticPipelines& p = s.pipelines;
    auto pyramid = shader_module(d, "edit-pyramid", shaders::edit_pyramid());
    auto guided = shader_module(d, "edit-guided", shaders::edit_guided());
    auto atmos = shader_module(d, "edit-atmos", shaders::edit_atmos());
    if (!pyramid) return std::unexpected(pyramid.error());
    if (!guided) return std::unexpected(guided.error());
    if (!atmos) return std::unexpected(atmos.error());
    if (auto ok = take(p.pyramid, build_compute_pipeline(d, "edit-pyramid", *pyramid, "main", s.layouts.pyramid)); !ok) return ok;
    if (auto ok = take(p.guided_box_h, build_compute_pipeline(d, "edit-guided-box-h", *guided, "box_h", s.layouts.guided)); !ok) return ok;
    if (auto ok = take(p.guided_box_v, build_compute_pipeline(d, "edit-guided-box-v", *guided, "box_v", s.layouts.guided)); !ok) return ok;
    if (auto ok = take(p.guided_coef, build_compute_pipeline(d, "edit-guided-coef", *guided, "coef", s.layouts.guided)); !ok) return ok;
    return take(p.atmos, build_compute_pipeline(d, "edit-atmos", *atmos, "main", s.layouts.atmos));
}

// Radius, mode and epsilon of each guided scale's seed passes; the other passes use mode 0.
struct GuidedWords {
    std::uint32_t radius, mode;
    float epsilon;
};
constexpr GuidedWords kGuided[3] = {{8, 1, 1.0f}, {6, 1, 0.1f}, {6, 2, 0.05f}};

std::array<std::byte, 16> guided_words(const GuidedWords& g, bool seed) {
    std::array<std::byte, 16> bytes{};
    const std::uint32_t mode = seed ? g.mode : 0;
    std::memcpy(bytes.data(), &g.radius, 4);
    std::memcpy(bytes.data() + 4, &mode, 4);
    std::memcpy(bytes.data() + 8, &g.epsilon, 4);
    return bytes;
}

Result<void> build_buffers(ChainState& s) {
    Buffers& b = s.buffers;
    constexpr auto kUniform = BufferUsage::Uniform;
    if (auto ok = take(b.overlay, make_buffer(s, "edit-overlay-ub", 128, kUniform)); !ok) return ok;
    for (std::size_t k = 0; k < 3; ++k) {
        if (auto ok = take(b.guided_seed[k], make_buffer(s, "edit-guided-seed", 16, kUniform, guided_words(kGuided[k], true))); !ok)
            return ok;
        if (auto ok = take(b.guided_pass[k], make_buffer(s, "edit-guided-pass", 16, kUniform, guided_words(kGuided[k], false))); !ok)
            return ok;
    }
    const auto identity = build_warp_mesh(editor::stack::WarpParams{}, nullptr, true, 1, 32, 32);
    if (auto ok = take(b.warp_identity, make_buffer(s, "edit-warp-vb-identity", identity.size() * sizeof(WarpVertex), BufferUsage::Vertex,
                                                    std::as_bytes(std::span(identity))));
        !ok)
        return ok;
    constexpr std::string_view kExtract[] = {"edit-extract-uniform-0", "edit-extract-uniform-1"};
    constexpr std::string_view kUnconverged[] = {"edit-unconverged-uniform-0", "edit-unconverged-uniform-1"};
    constexpr std::string_view kDevelop[] = {"edit-develop-uniform-0", "edit-develop-uniform-1"};
    for (std::size_t v = 0; v < 2; ++v) {
        if (auto ok = take(b.flat_depth[v], make_buffer(s, "flat-depth-ub", 32, kUniform)); !ok) return ok;
        if (auto ok = take(b.extract[v], make_buffer(s, kExtract[v], 240, kUniform)); !ok) return ok;
        if (auto ok = take(b.unconverged[v], make_buffer(s, kUnconverged[v], 240, kUniform)); !ok) return ok;
        if (auto ok = take(b.develop[v], make_buffer(s, kDevelop[v], kDevelopBytes, kUniform)); !ok) return ok;
    }
    if (auto ok = take(b.denoise, make_buffer(s, "edit-denoise-uniform", 16, kUniform)); !ok) return ok;
    const std::array<std::uint32_t, 4> first{1, 0, 0, 0};
    if (auto ok = take(b.pyramid_first, make_buffer(s, "edit-pyramid-first", 16, kUniform, std::as_bytes(std::span(first)))); !ok)
        return ok;
    return take(b.pyramid_level, make_buffer(s, "edit-pyramid-level", 16, kUniform));
}

Result<void> build_curve_and_flat_bindings(ChainState& s) {
    gpu::Device& d = *s.device;
    CurveTable& c = s.curve;
    if (auto ok = take(c.lut, make_tex(d, {.label = "edit-curve-lut", .size = {256, 1, 1}, .format = gpu::Format::Rgba16Float,
                                           .usage = TextureUsage::CopyDst | TextureUsage::Sampled}));
        !ok)
        return ok;
    if (auto ok = take(c.sampler, d.create_sampler({.label = "edit-curve-sampler", .mag_filter = gpu::FilterMode::Linear,
                                                     .min_filter = gpu::FilterMode::Linear}));
        !ok)
        return ok;
    const gpu::BindGroupEntry curve_entries[] = {{.binding = 0, .view = &c.lut.view}, {.binding = 1, .sampler = &c.sampler}};
    if (auto ok = take(c.group, d.create_bind_group({.label = "edit-curve-bg", .layout = &s.layouts.curve, .entries = curve_entries}));
        !ok)
        return ok;
    for (std::size_t v = 0; v < 2; ++v) {
        FlatDepthBinding& f = s.flat_bindings[v];
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .buffer = &s.buffers.flat_depth[v]},
                                               {.binding = 1, .view = &s.flat.blank.view},
                                               {.binding = 2, .sampler = &s.flat.sampler}};
        if (auto ok = take(f.group, d.create_bind_group({.label = "flat-depth-bg", .layout = &s.layouts.flat_depth, .entries = entries}));
            !ok)
            return ok;
    }
    return {};
}

Result<void> build_placeholders(ChainState& s) {
    gpu::Device& d = *s.device;
    Placeholders& p = s.placeholders;
    if (auto ok = take(p.mask_depth_none, make_tex(d, {.label = "edit-mask-depth-none", .size = {1, 1, 1}, .format = gpu::Format::R16Float}));
        !ok)
        return ok;
    if (auto ok = take(p.mask_brush_none, make_tex(d, {.label = "edit-mask-brush-none", .size = {1, 1, 1}, .format = gpu::Format::R16Float},
                                                   {.dimension = ViewDimension::D2Array}));
        !ok)
        return ok;
    return take(p.weights, make_weights_array(s, 1, 1, 1));
}

}  // namespace

Result<std::unique_ptr<ChainState>> build_chain_state(gpu::Device& device, const GatedQueue& queue) {
    auto state = std::make_unique<ChainState>();
    ChainState& s = *state;
    s.device = &device;
    s.queue = queue;
    if (auto ok = take(s.sampler, device.create_sampler({.label = "edit-sampler", .mag_filter = gpu::FilterMode::Linear,
                                                          .min_filter = gpu::FilterMode::Linear}));
        !ok)
        return std::unexpected(ok.error());
    for (auto step : {build_layouts, build_render_passes}) {
        if (auto ok = step(s); !ok) return std::unexpected(ok.error());
    }
    const gpu::BindGroupLayout* develop_layouts[] = {&s.layouts.develop, &s.layouts.curve, &s.layouts.mask, &s.layouts.weights};
    if (auto ok = take(s.pipelines.develop_rest, build_develop_pipeline(device, develop_layouts, false)); !ok)
        return std::unexpected(ok.error());
    if (auto ok = start_develop_tools(s); !ok) return std::unexpected(ok.error());
    for (auto step : {build_placeholders, build_compute_passes, build_buffers, build_curve_and_flat_bindings}) {
        if (auto ok = step(s); !ok) return std::unexpected(ok.error());
    }
    return state;
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
