// The depth side of the pipeline: the depth chain, the depth source of a frame (placeholder,
// neutralised depth), the refinement run that makes the stable depth, the stable-to-post passes,
// the fades between depth states and the mesh warp that synthesises the eyes.
#include <atomic>
#include <cmath>
#include <cstring>

#include <fmt/core.h>

#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"
#include "video/pipeline/shaders/depth.h"
#include "video/pipeline/shaders/mesh_warp.h"

namespace nuvra::video::pipeline::internal {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;
using gpu::TextureUsage;

constexpr std::uint64_t kWarpUniformBytes = 192;
constexpr std::uint64_t kWarpFrame = 32;
constexpr std::uint64_t kWarpView = 112;
constexpr std::uint64_t kWarpWindow = 160;
constexpr auto kMapCrossfade = std::chrono::milliseconds(350);

// Every pipeline of the process takes its depth epochs from one counter, so that an epoch names
// one depth content wherever it is compared.
std::atomic<std::uint64_t> g_depth_epoch{1};

const char* fallback_reason_text(std::uint8_t reason) {
    static constexpr const char* kTexts[] = {"scene cut", "seek", "content change", "rotation change", "crop change",
                                             "model or resolution change", "sphere view change"};
    return reason < std::size(kTexts) ? kTexts[reason] : "content change";
}

float smoothstep(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

Result<gpu::ComputePipeline> depth_compute(State& s, const gpu::ShaderModule& module, gpu::BindGroupLayout& layout,
                                           std::string_view label, std::string_view entry) {
    const gpu::BindGroupLayout* layouts[] = {&layout};
    auto pipeline_layout = s.device->create_pipeline_layout({.label = label, .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    return s.device->create_compute_pipeline({.label = label, .layout = &*pipeline_layout, .module = &module, .entry_point = entry});
}

void copy_whole(gpu::CommandEncoder& encoder, const Tex& from, const Tex& to, PixelSize size) {
    encoder.copy_texture_to_texture({.texture = &from.texture}, {.texture = &to.texture}, {size.width, size.height, 1});
}


}  // namespace

bool is_depth_driven(ViewMode mode) { return settings::made_from_depth(mode); }

Result<DepthChain> create_depth_chain(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    DepthChain chain{.width = width, .height = height};
    constexpr auto kCopies = TextureUsage::CopySrc | TextureUsage::CopyDst;
    struct Spec {
        Tex DepthChain::*field;
        std::string_view label;
        gpu::Format format;
        TextureUsage usage;
    };
    const Spec specs[] = {
        {&DepthChain::raw, "raw-depth", gpu::Format::R8Unorm, kCopies | TextureUsage::Sampled | TextureUsage::RenderTarget},
        {&DepthChain::stable, "stable-depth", gpu::Format::Rgba8Unorm, kCopies | TextureUsage::Sampled | TextureUsage::Storage},
        {&DepthChain::gamma, "gamma-depth", gpu::Format::Rgba8Unorm, kCopies | TextureUsage::Sampled | TextureUsage::Storage},
        {&DepthChain::post, "post-depth", gpu::Format::Rgba8Unorm, kCopies | TextureUsage::Sampled | TextureUsage::Storage},
        {&DepthChain::flicker_prev, "flicker-prev-depth", gpu::Format::Rgba8Unorm, TextureUsage::CopyDst | TextureUsage::Sampled},
        {&DepthChain::crossfade_prev, "crossfade-prev-depth", gpu::Format::Rgba8Unorm, TextureUsage::CopyDst | TextureUsage::Sampled},
    };
    for (const Spec& spec : specs) {
        auto tex = make_texture(device, {.label = spec.label, .size = {width, height, 1}, .format = spec.format, .usage = spec.usage});
        if (!tex) return std::unexpected(tex.error());
        chain.*spec.field = std::move(*tex);
    }
    return chain;
}

namespace {

// The placeholder depth drawn while no map has come ("fake-depth-pipeline").
Result<void> build_fake_depth(State& s, const gpu::ShaderModule& module) {
    auto empty_layout = s.device->create_pipeline_layout({.label = "fake-depth-layout"});
    if (!empty_layout) return std::unexpected(empty_layout.error());
    const gpu::ColorTargetState r8[] = {{.format = gpu::Format::R8Unorm}};
    auto fake = s.device->create_render_pipeline({.label = "fake-depth-pipeline", .layout = &*empty_layout,
                                                   .vertex = {.module = &module, .entry_point = "fake_vs"},
                                                   .fragment = gpu::FragmentState{.module = &module, .entry_point = "fake_fs", .targets = r8}});
    if (!fake) return std::unexpected(fake.error());
    s.passes.fake_depth = std::move(*fake);
    return {};
}

// The refinement's compute passes (expand, gamma remap, neutralise) with their layouts and
// uniforms; the neutralisation starts at half strength.
Result<void> build_depth_refinement(State& s, const gpu::ShaderModule& module) {
    Passes& p = s.passes;
    const gpu::BindGroupLayoutEntry expand_entries[] = {
        {.binding = 0, .visibility = ShaderStage::Compute, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = ShaderStage::Compute, .type = BindingType::StorageTexture, .storage_format = gpu::Format::Rgba8Unorm},
    };
    const gpu::BindGroupLayoutEntry gamma_entries[] = {
        {.binding = 0, .visibility = ShaderStage::Compute, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = ShaderStage::Compute, .type = BindingType::StorageTexture, .storage_format = gpu::Format::Rgba8Unorm},
        {.binding = 2, .visibility = ShaderStage::Compute, .type = BindingType::UniformBuffer},
    };
    const gpu::BindGroupLayoutEntry neutralize_entries[] = {
        {.binding = 0, .visibility = ShaderStage::Compute, .type = BindingType::StorageTexture,
         .storage_format = gpu::Format::Rgba8Unorm, .access = gpu::StorageAccess::ReadWrite},
        {.binding = 1, .visibility = ShaderStage::Compute, .type = BindingType::UniformBuffer},
    };
    auto expand_layout = s.device->create_bind_group_layout({.label = "depth-expand", .entries = expand_entries});
    auto gamma_layout = s.device->create_bind_group_layout({.label = "gamma-remap", .entries = gamma_entries});
    auto neutralize_layout = s.device->create_bind_group_layout({.label = "neutralize-depth", .entries = neutralize_entries});
    if (!expand_layout) return std::unexpected(expand_layout.error());
    if (!gamma_layout) return std::unexpected(gamma_layout.error());
    if (!neutralize_layout) return std::unexpected(neutralize_layout.error());
    p.expand_layout = std::move(*expand_layout);
    p.gamma_layout = std::move(*gamma_layout);
    p.neutralize_layout = std::move(*neutralize_layout);
    auto expand = depth_compute(s, module, p.expand_layout, "depth-expand", "expand");
    auto gamma = depth_compute(s, module, p.gamma_layout, "gamma-remap", "gamma_remap");
    auto neutralize = depth_compute(s, module, p.neutralize_layout, "neutralize-depth", "neutralize");
    if (!expand) return std::unexpected(expand.error());
    if (!gamma) return std::unexpected(gamma.error());
    if (!neutralize) return std::unexpected(neutralize.error());
    p.expand = std::move(*expand), p.gamma_remap = std::move(*gamma), p.neutralize = std::move(*neutralize);
    auto gamma_uniform = make_uniform(*s.device, "gamma-remap", 16);
    auto neutralize_uniform = make_uniform(*s.device, "neutralize-depth", 16);
    if (!gamma_uniform) return std::unexpected(gamma_uniform.error());
    if (!neutralize_uniform) return std::unexpected(neutralize_uniform.error());
    p.gamma_uniform = std::move(*gamma_uniform);
    p.neutralize_uniform = std::move(*neutralize_uniform);
    write_array(s, p.neutralize_uniform, 0, std::array<float, 4>{0.5f, 0, 0, 0});
    return {};
}

// The mesh warp's layout and uniforms: one uniform per eye (zeroed) and the placement block (the
// whole eye until the view says otherwise).
Result<void> build_warp_bindings(State& s) {
    Passes& p = s.passes;
    const gpu::BindGroupLayoutEntry warp_entries[] = {
        {.binding = 0, .visibility = ShaderStage::Vertex | ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 1, .visibility = ShaderStage::Vertex, .type = BindingType::SampledTexture},
        {.binding = 2, .visibility = ShaderStage::Vertex, .type = BindingType::Sampler},
        {.binding = 3, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 4, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
        {.binding = 6, .visibility = ShaderStage::Vertex, .type = BindingType::SampledTexture},
        {.binding = 7, .visibility = ShaderStage::Vertex | ShaderStage::Fragment, .type = BindingType::UniformBuffer},
    };
    auto warp_layout = s.device->create_bind_group_layout({.label = "warp-bgl", .entries = warp_entries});
    if (!warp_layout) return std::unexpected(warp_layout.error());
    p.warp_layout = std::move(*warp_layout);
    constexpr std::string_view kWarpLabels[] = {"warp-uniform-left", "warp-uniform-right"};
    for (int e = 0; e < 2; ++e) {
        auto uniform = make_uniform(*s.device, kWarpLabels[e], kWarpUniformBytes);
        if (!uniform) return std::unexpected(uniform.error());
        p.warp_uniforms[e] = std::move(*uniform);
        write(s, p.warp_uniforms[e], 0, std::vector<std::byte>(kWarpUniformBytes));
    }
    auto place = make_uniform(*s.device, "warp-place", 48);
    if (!place) return std::unexpected(place.error());
    p.warp_place = std::move(*place);
    write_array(s, p.warp_place, 0, std::array<float, 12>{1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0});
    return {};
}

// The mesh warp's pipeline: the depth grid's vertices displaced by depth, drawn with a depth test
// into an eye.
Result<void> build_warp_pipeline(State& s) {
    Passes& p = s.passes;
    auto warp_module = s.device->create_shader_module({.label = "mesh-warp", .entries = shaders::mesh_warp().entries});
    if (!warp_module) return std::unexpected(warp_module.error());
    const gpu::BindGroupLayout* warp_layouts[] = {&p.warp_layout};
    auto warp_pl = s.device->create_pipeline_layout({.label = "warp-layout", .bind_group_layouts = warp_layouts});
    if (!warp_pl) return std::unexpected(warp_pl.error());
    const gpu::VertexAttribute grid_attribute[] = {{.format = gpu::VertexFormat::Float32x2, .offset = 0, .shader_location = 0}};
    const gpu::VertexBufferLayout grid_layout[] = {{.stride = 8, .attributes = grid_attribute}};
    const gpu::ColorTargetState eye[] = {{.format = gpu::Format::Rgba16Float}};
    auto warp = s.device->create_render_pipeline({
        .label = "warp-pipeline",
        .layout = &*warp_pl,
        .vertex = {.module = &*warp_module, .entry_point = "vs_main", .buffers = grid_layout},
        .depth_stencil = gpu::DepthStencilState{.format = gpu::Format::Depth32Float, .depth_write_enabled = true,
                                                .depth_compare = gpu::CompareFunction::LessEqual},
        .fragment = gpu::FragmentState{.module = &*warp_module, .entry_point = "fs_main", .targets = eye},
    });
    if (!warp) return std::unexpected(warp.error());
    p.warp_pipeline = std::move(*warp);
    return {};
}

}  // namespace

Result<void> build_depth_passes(State& s) {
    auto module = s.device->create_shader_module({.label = "depth-passes", .entries = shaders::depth().entries});
    if (!module) return std::unexpected(module.error());
    if (auto ok = build_fake_depth(s, *module); !ok) return ok;
    if (auto ok = build_depth_refinement(s, *module); !ok) return ok;
    if (auto ok = build_warp_bindings(s); !ok) return ok;
    return build_warp_pipeline(s);
}

Result<void> build_depth_groups(State& s) {
    Passes& p = s.passes;
    const DepthChain& c = s.depth.chain;
    const gpu::BindGroupEntry expand[] = {{.binding = 0, .view = &c.raw.view}, {.binding = 1, .view = &c.stable.view}};
    const gpu::BindGroupEntry gamma[] = {
        {.binding = 0, .view = &c.stable.view}, {.binding = 1, .view = &c.gamma.view}, {.binding = 2, .buffer = &p.gamma_uniform}};
    const gpu::BindGroupEntry neutralize[] = {{.binding = 0, .view = &c.post.view}, {.binding = 1, .buffer = &p.neutralize_uniform}};
    auto e = s.device->create_bind_group({.label = "depth-expand", .layout = &p.expand_layout, .entries = expand});
    auto g = s.device->create_bind_group({.label = "gamma-remap", .layout = &p.gamma_layout, .entries = gamma});
    auto n = s.device->create_bind_group({.label = "neutralize-depth", .layout = &p.neutralize_layout, .entries = neutralize});
    if (!e) return std::unexpected(e.error());
    if (!g) return std::unexpected(g.error());
    if (!n) return std::unexpected(n.error());
    p.expand_group = std::move(*e), p.gamma_group = std::move(*g), p.neutralize_group = std::move(*n);
    return build_warp_groups(s);
}

Result<void> build_warp_groups(State& s) {
    Passes& p = s.passes;
    const DepthChain& c = s.depth.chain;
    if (!c.post || !s.targets.filtered) return {};
    constexpr std::string_view kLabels[] = {"warp-bg-left", "warp-bg-right"};
    for (int e = 0; e < 2; ++e) {
        const gpu::BindGroupEntry entries[] = {
            {.binding = 0, .buffer = &p.warp_uniforms[e]}, {.binding = 1, .view = &c.post.view}, {.binding = 2, .sampler = &p.sampler},
            {.binding = 3, .view = &s.targets.filtered.view}, {.binding = 4, .sampler = &p.sampler},
            {.binding = 6, .view = &c.crossfade_prev.view}, {.binding = 7, .buffer = &p.warp_place},
        };
        auto group = s.device->create_bind_group({.label = kLabels[e], .layout = &p.warp_layout, .entries = entries});
        if (!group) return std::unexpected(group.error());
        p.warp_groups[e] = std::move(*group);
    }
    return {};
}

Result<bool> resize_depth_chain(State& s, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || (width == s.depth.chain.width && height == s.depth.chain.height)) return false;
    auto chain = create_depth_chain(*s.device, width, height);
    if (!chain) return std::unexpected(chain.error());
    const PixelSize grid = warp_grid_size({width, height});
    auto mesh = build_warp_grid(*s.device, grid.width, grid.height);
    if (!mesh) return std::unexpected(mesh.error());
    s.depth.chain = std::move(*chain);
    s.passes.grid = std::move(*mesh);
    if (auto ok = build_depth_groups(s); !ok) return std::unexpected(ok.error());
    s.depth.restart_history = true;
    s.depth.carried_dirty = true;
    s.depth.post_key.reset();
    s.depth.fake_drawn = false;
    s.refinement.resized = true;
    return true;
}

Result<void> install_depth_map(State& s, std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                               bool from_source, const DepthMapExtras& extras) {
    if (width == 0 || height == 0 || bytes.size() != std::uint64_t{width} * height)
        return fail(ErrorKind::InvalidInput, fmt::format("DepthChain::upload_raw_depth: got {} bytes, expected {} for {}x{}",
                                                         bytes.size(), std::uint64_t{width} * height, width, height));
    if (auto resized = resize_depth_chain(s, width, height); !resized) return std::unexpected(resized.error());
    auto upscaled = from_source ? Result<bool>(false) : install_model_map(s, bytes, width, height, extras);
    if (!upscaled) return std::unexpected(upscaled.error());
    if (!*upscaled)
        s.queue.write_texture({.texture = &s.depth.chain.raw.texture}, std::as_bytes(bytes),
                              {.bytes_per_row = width, .rows_per_image = height}, {width, height, 1});
    s.depth.cpu_map.assign(bytes.begin(), bytes.end());
    if (!from_source) {
        s.depth.model_map_size = {width, height};
        s.depth_input.in_use_transform = s.depth_input.pending_transform;
    }
    end_depth_fallback(s, from_source);
    return {};
}

void enter_depth_fallback(State& s, std::uint8_t reason) {
    s.depth.depth_fallback = true;
    s.depth.fallback_reason = reason;
    s.depth.hidden_since.reset();
}

void end_depth_fallback(State& s, bool from_source) {
    DepthState& d = s.depth;
    if (from_source != d.depth_from_source || (s.view.is_still_picture && from_source)) d.restart_history = true;
    d.depth_from_source = from_source;
    d.epoch = g_depth_epoch.fetch_add(1);
    d.placeholder = true;
    d.fake_drawn = true;
    const auto hidden = std::exchange(d.hidden_since, std::nullopt);
    if (d.depth_fallback && hidden) {
        using std::chrono::milliseconds;
        milliseconds duration{80};
        if (s.view.is_still_picture)
            duration = d.fallback_reason <= 1 ? milliseconds(80) : d.fallback_reason == 2 ? milliseconds(450) : milliseconds(250);
        d.crossfade_start = Clock::now();
        d.crossfade_duration = duration;
    }
    if (hidden) {
        const double seconds = std::max(0.0, std::chrono::duration<double>(Clock::now() - *hidden).count());
        NUVRA_LOG_DEBUG(kLogTarget, "depth 2D-fallback: {} hid depth for {:.2f} s", fallback_reason_text(d.fallback_reason), seconds);
    }
    d.depth_fallback = false;
}

void apply_depth_settings(State& s, const DepthSettings& settings) {
    DepthState& d = s.depth;
    const DepthSettings before = d.settings;
    d.settings = settings;
    d.gamma_on = std::abs(settings.gamma - 1.0f) > 0.0001f;
    write_array(s, s.passes.gamma_uniform, 0, std::array<float, 4>{settings.gamma, 0, 0, 0});
    const float v = std::max(settings.neutral_rate, 0.01f);
    write_array(s, s.passes.neutralize_uniform, 0, std::array<float, 4>{std::min(1.0f, std::exp2(-1.0f / v)), 0, 0, 0});
    if (settings.sharpen != before.sharpen) write_sharpen_uniform(s);
    const bool mono = is_mono_packing(s.view.packing) && !settings.forced_stereo;
    const float visualizer = std::clamp(settings.visualizer_strength, 0.0f, 1.0f);
    for (int e = 0; e < 2; ++e) {
        const std::array<float, 8> words{mono ? 0.0f : settings.strength, e == 0 ? 1.0f : -1.0f, settings.neutral_rate,
                                         settings.convergence, visualizer, settings.visualizer_kind == 5 ? visualizer : 0.0f,
                                         4.0f, settings.visualizer_kind == 7 ? 1.0f : 0.0f};
        write(s, s.passes.warp_uniforms[e], 0, std::as_bytes(std::span(words)));
        // The eye's view transform (the identity while no edit reshapes the view) and its window:
        // no insets, and half the stereo shift.
        const std::array<float, 12> view{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        write(s, s.passes.warp_uniforms[e], kWarpView, std::as_bytes(std::span(view)));
        const float shift = settings.stereo_shift;
        const std::array<float, 8> window{0, 0, 0, 0, shift / 2, std::abs(shift) / 2, 0, 0};
        write(s, s.passes.warp_uniforms[e], kWarpWindow, std::as_bytes(std::span(window)));
    }
    if (settings.stereo_shift != before.stereo_shift) write_stereo_shift(s);
    if (settings.eye_offsets != before.eye_offsets) {
        write_stereo_split(s);
        write_view_framing_uniforms(s);
    }
}

void write_warp_frame(State& s) {
    DepthState& d = s.depth;
    const auto now = Clock::now();
    const bool mono = is_mono_packing(s.view.packing) && !d.settings.forced_stereo;
    if (d.depth_fallback && !d.hidden_since && !settings::is_packed(s.view.view_mode) && !mono) d.hidden_since = now;
    float fade = 1.0f;
    if (d.depth_fallback) {
        fade = 0.0f;
    } else if (d.crossfade_start) {
        const auto duration = std::max(d.crossfade_duration, std::chrono::nanoseconds(1));
        fade = smoothstep(std::chrono::duration<float>(now - *d.crossfade_start) / duration);
        if (fade >= 1.0f) d.crossfade_start.reset();
    }
    float progress = 1.0f;
    if (d.map_crossfade_start) {
        const float t = std::min(1.0f, std::chrono::duration<float>(now - *d.map_crossfade_start) / kMapCrossfade);
        progress = smoothstep(t);
        if (t >= 1.0f) d.map_crossfade_start.reset();
    }
    const float strength = fade * (mono ? 0.0f : d.settings.strength);
    const std::array<float, 12> frame{1, 1, 0, 0, d.depth_rect[0], d.depth_rect[1], d.depth_rect[2], d.depth_rect[3], 0.0f, 1.0f, 0, 0};
    const auto& before = d.map_crossfade_start ? d.map_crossfade_rect : d.depth_rect;
    const std::array<float, 8> crossfade{before[0], before[1], before[2], before[3], progress, 0, 0, 0};
    for (int e = 0; e < 2; ++e) {
        write_value(s, s.passes.warp_uniforms[e], 0, strength);
        write(s, s.passes.warp_uniforms[e], kWarpFrame, std::as_bytes(std::span(frame)));
        write(s, s.passes.warp_uniforms[e], kWarpFrame + 48, std::as_bytes(std::span(crossfade)));
    }
}

bool record_depth_source(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    DepthState& d = s.depth;
    Passes& p = s.passes;
    d.workgroups_x = workgroups(d.chain.width, 16);
    d.workgroups_y = workgroups(d.chain.height, 16);
    if (d.depth_fallback) {
        gpu::ComputePass pass = encoder.begin_compute_pass({.label = "neutralize-depth", .timestamp_writes = timed(timer, "neutralize-depth")});
        pass.set_pipeline(p.neutralize);
        pass.set_bind_group(0, p.neutralize_group);
        pass.dispatch_workgroups(d.workgroups_x, d.workgroups_y, 1);
        pass.end();
        d.depth_changed = true;
        return false;  // the neutralised post depth is the frame's; nothing refines it
    }
    if (!d.fake_drawn) {
        const gpu::RenderPassColorAttachment targets[] = {{.view = &d.chain.raw.view, .clear_value = {0, 0, 0, 1}}};
        gpu::RenderPass pass = encoder.begin_render_pass({.label = "fake-depth-pass", .color_attachments = targets});
        pass.set_pipeline(p.fake_depth);
        pass.draw(3, 1);
        pass.end();
        d.fake_drawn = true;
        d.placeholder = true;
    }
    // The refinement run: a new map advances the stages' histories, the same map refined again
    // (its settings changed) replays them, and a restart starts them over. Without the stages the
    // raw map becomes the stable one as it is.
    const std::uint8_t level = std::exchange(d.reset_level, 0);
    const bool hold = level != 2 || d.placeholder;
    const bool requested = std::exchange(d.refine_requested, false);
    const bool refine_now = requested ? (!d.placeholder && !d.restart_history) : (!hold && !d.restart_history);
    const PixelSize chain{d.chain.width, d.chain.height};
    if (d.restart_history || d.placeholder || refine_now) {
        d.depth_changed = true;
        const refine::RefinementReplay replay = d.restart_history ? refine::RefinementReplay::Restart
                                                : d.placeholder   ? refine::RefinementReplay::Advance
                                                                  : refine::RefinementReplay::Repeat;
        d.restart_history = false;
        if (!run_refinement(s, encoder, timer, replay)) {
            gpu::ComputePass pass = encoder.begin_compute_pass({.label = "depth-expand", .timestamp_writes = timed(timer, "depth-expand")});
            pass.set_pipeline(p.expand);
            pass.set_bind_group(0, p.expand_group);
            pass.dispatch_workgroups(d.workgroups_x, d.workgroups_y, 1);
            pass.end();
        }
        d.placeholder = false;
        copy_whole(encoder, d.chain.post, d.chain.flicker_prev, chain);
    } else {
        d.placeholder = false;
    }
    if (d.crossfade_armed) {
        copy_whole(encoder, d.chain.post, d.chain.crossfade_prev, chain);
        d.crossfade_armed = false;
    }
    return true;
}

void record_stable_to_post(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    DepthState& d = s.depth;
    const std::array<std::uint32_t, 8> key{std::bit_cast<std::uint32_t>(d.settings.gamma), 0, 0, 0, 0, 0, 0, 0};
    if (!d.depth_changed && d.post_key == key) return;
    const PixelSize chain{d.chain.width, d.chain.height};
    if (d.gamma_on) {
        gpu::ComputePass pass = encoder.begin_compute_pass({.label = "gamma-remap", .timestamp_writes = timed(timer, "gamma-remap")});
        pass.set_pipeline(s.passes.gamma_remap);
        pass.set_bind_group(0, s.passes.gamma_group);
        pass.dispatch_workgroups(d.workgroups_x, d.workgroups_y, 1);
        pass.end();
    } else {
        copy_whole(encoder, d.chain.stable, d.chain.gamma, chain);
    }
    if (!run_post_depth(s, encoder, timer)) copy_whole(encoder, d.chain.gamma, d.chain.post, chain);
    d.depth_changed = false;
    d.post_key = key;
}

void record_mesh_warp_eyes(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    Passes& p = s.passes;
    const std::array<const Tex*, 2> eyes{&s.targets.left, &s.targets.right};
    for (int e = 0; e < 2; ++e) {
        if (!s.view.packing.draws_eye(e)) continue;  // the eye not shown
        const gpu::RenderPassColorAttachment targets[] = {{.view = &eyes[e]->view, .clear_value = {0, 0, 0, 1}}};
        gpu::RenderPass pass = encoder.begin_render_pass({
            .label = "mesh-warp-eye",
            .color_attachments = targets,
            .depth_attachment = gpu::RenderPassDepthAttachment{.view = &s.targets.mesh_depth.view},
            .timestamp_writes = timed(timer, "mesh-warp"),
        });
        pass.set_pipeline(p.warp_pipeline);
        pass.set_bind_group(0, p.warp_groups[e]);
        pass.set_vertex_buffer(0, p.grid.vertices);
        pass.set_index_buffer(p.grid.indices, gpu::IndexFormat::Uint32);
        pass.draw_indexed(p.grid.index_count, 1);
        pass.end();
    }
}

}  // namespace nuvra::video::pipeline::internal
