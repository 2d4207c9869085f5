// Depth in each view's picture space: the line that brings the other view's own depth onto the
// lead view's, the disparity texture through which the other view sees the lead view's depth,
// and the eye-depth passes that render the three depth slots of each view.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/float16.h"
#include "logging/logging.h"
#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/shaders/edit_eye_depth.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;

Result<EyeDepthPasses> build_eye_depth_passes(gpu::Device& d) {
    EyeDepthPasses p;
    auto texture = [](std::uint32_t binding) {
        return gpu::BindGroupLayoutEntry{.binding = binding, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture};
    };
    const gpu::BindGroupLayoutEntry entries[] = {
        texture(0), texture(1), {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
        {.binding = 3, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer}, texture(4), texture(5)};
    if (auto ok = take(p.layout, d.create_bind_group_layout({.label = "edit-eye-depth-bgl", .entries = entries})); !ok)
        return std::unexpected(ok.error());
    if (auto ok = take(p.eye_depth, build_fullscreen_pipeline(d, "edit-eye-depth", shaders::edit_eye_depth(), p.layout, gpu::Format::R16Float));
        !ok)
        return std::unexpected(ok.error());
    if (auto ok = take(p.export_depth,
                       build_fullscreen_pipeline(d, "edit-export-depth", shaders::edit_eye_depth(), p.layout, gpu::Format::Rgba16Float));
        !ok)
        return std::unexpected(ok.error());
    if (auto ok = take(p.nothing, make_tex(d, {.label = "edit-eye-depth-nothing", .size = {1, 1, 1}, .format = gpu::Format::R16Float}));
        !ok)
        return std::unexpected(ok.error());
    return p;
}

// What one slot renders from.
struct SlotRequest {
    const DepthTexture* own = nullptr;   // the view's own map, when it has one
    const DepthTexture* lead = nullptr;  // else the lead view's, seen through the disparity texture
    EyeTransform transform;
    float line_scale = 1, line_offset = 0;
    bool disparity = false;
    std::array<std::uint32_t, 2> size{1, 1};
};

std::vector<float> key_of(const SlotRequest& r) {
    std::vector<float> key;
    auto id = [&](const DepthTexture* d) {
        key.push_back(d ? 1.0f : 0.0f);
        if (!d) return;
        key.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(d->identity)));
        key.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(d->identity >> 32)));
        key.push_back(static_cast<float>(d->width)), key.push_back(static_cast<float>(d->height));
    };
    id(r.own), id(r.lead);
    for (float v : r.transform.flattened()) key.push_back(v);
    key.insert(key.end(), {r.line_scale, r.line_offset, r.disparity ? 1.0f : 0.0f, static_cast<float>(r.size[0]),
                           static_cast<float>(r.size[1])});
    return key;
}

std::array<std::byte, 176> eye_depth_uniform(const SlotRequest& r) {
    std::array<float, 44> f{};
    const auto m = r.transform.flattened();
    f[0] = m[0], f[1] = m[1], f[2] = m[2], f[4] = m[3], f[5] = m[4], f[6] = m[5], f[8] = m[6], f[9] = m[7], f[10] = 1;
    f[12] = m[9], f[13] = m[10], f[14] = m[11], f[15] = m[12];
    f[16] = r.own ? 1.0f : 0.0f, f[17] = r.line_scale, f[18] = r.line_offset;
    f[20] = 1, f[25] = 1, f[30] = 1;  // the second source's transform: the identity
    f[36] = r.lead ? 1.0f : 0.0f, f[37] = r.lead ? 1.0f : 0.0f;
    f[40] = r.disparity ? 1.0f : 0.0f;
    std::array<std::byte, 176> bytes;
    std::memcpy(bytes.data(), f.data(), 176);
    return bytes;
}

// Every eye-depth render gets a new value, unique across chains.
std::uint64_t next_depth_generation() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1);
}

Result<void> record_eye_depth_slot(ChainState& s, gpu::CommandEncoder& encoder, DepthSlot& slot, const SlotRequest& r) {
    std::vector<float> key = key_of(r);
    if (slot && slot.key.size() == key.size() && std::memcmp(slot.key.data(), key.data(), key.size() * 4) == 0) return {};
    EyeDepthPasses& passes = *s.eye_depth;
    if (!slot || slot.texture.width() != r.size[0] || slot.texture.height() != r.size[1]) {
        if (auto ok = take(slot.texture, make_tex(*s.device, {.label = "edit-eye-depth", .size = {r.size[0], r.size[1], 1},
                                                              .format = gpu::Format::R16Float,
                                                              .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled |
                                                                       gpu::TextureUsage::CopySrc}));
            !ok)
            return ok;
    }
    gpu::Buffer uniform;
    if (auto ok = take(uniform, make_buffer(s, "edit-eye-depth-params", 176, gpu::BufferUsage::Uniform, eye_depth_uniform(r))); !ok)
        return ok;
    const gpu::TextureView* nothing = &passes.nothing.view;
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = r.own ? r.own->view : nothing},
                                           {.binding = 1, .view = r.lead ? r.lead->view : nothing},
                                           {.binding = 2, .sampler = &s.sampler},
                                           {.binding = 3, .buffer = &uniform},
                                           {.binding = 4, .view = r.disparity && s.disparity ? &s.disparity.view : nothing},
                                           {.binding = 5, .view = nothing}};
    gpu::BindGroup group;
    if (auto ok = take(group, s.device->create_bind_group({.label = "edit-eye-depth-bg", .layout = &passes.layout, .entries = entries}));
        !ok)
        return ok;
    const gpu::BindGroup* groups[] = {&group};
    draw_fullscreen(encoder, "edit-eye-depth", slot.texture.view, passes.eye_depth, groups);
    slot.key = std::move(key);
    slot.identity = next_depth_generation();
    ++s.counts.eye_depth;
    return {};
}

double round4(float v) { return std::round(static_cast<double>(v) * 1e4) / 1e4; }

void fit_line(ChainState& s, const EditParams& params, const EditFrameInputs& in, const EyeTransform& lead, const EyeTransform& other) {
    if (!s.depth_source) {
        s.depth_line = {};
        return;
    }
    std::vector<float> key{std::bit_cast<float>(static_cast<std::uint32_t>(s.depth_source->identity)),
                           std::bit_cast<float>(static_cast<std::uint32_t>(s.depth_source->identity >> 32)),
                           std::bit_cast<float>(static_cast<std::uint32_t>(in.lead_depth->identity)),
                           std::bit_cast<float>(static_cast<std::uint32_t>(in.other_depth->identity))};
    for (const EyeTransform* t : {&lead, &other})
        for (float v : t->values()) key.push_back(v);
    if (s.depth_line_key && *s.depth_line_key == key) return;
    s.depth_line = fit_depth_line(*s.depth_source, in.lead_depth_grid, in.lead_grid_side, in.other_depth_grid, in.other_grid_side, lead,
                                  other);
    NUVRA_LOG_DEBUG_F(kLogTarget,
                      ({{"scale", round4(s.depth_line.scale)}, {"offset", round4(s.depth_line.offset)}, {"samples", s.depth_line.samples}}),
                      "editor: the line from the other eye's depth onto the lead eye's");
    s.depth_line_key = std::move(key);
    (void)params;
}

Result<void> keep_disparity_texture(ChainState& s, bool pair) {
    if (!pair || !s.depth_source) {
        s.disparity = {};
        s.disparity_key.reset();
        return {};
    }
    if (s.disparity_key == s.depth_source->identity && s.disparity) return {};
    const DepthSource& src = *s.depth_source;
    const std::uint32_t w = std::max(src.width, 1u), h = std::max(src.height, 1u);
    if (auto ok = take(s.disparity, make_tex(*s.device, {.label = "edit-eye-depth-disparity", .size = {w, h, 1}, .format = gpu::Format::R16Float,
                                                         .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled}));
        !ok)
        return ok;
    const std::vector<std::uint16_t> halves = disparity_texture_halves(src);
    s.queue.write_texture({.texture = &s.disparity.texture}, std::as_bytes(std::span(halves)), {.bytes_per_row = 2 * w}, {w, h, 1});
    s.disparity_key = src.identity;
    return {};
}

}  // namespace

Result<void> keep_view_depth(ChainState& s, gpu::CommandEncoder& encoder, const EditParams& params, const EditFrameInputs& in) {
    if (s.views.empty()) return {};
    if (!in.lead_depth) {
        for (ViewTargets& v : s.views) v.depth[0] = {}, v.depth[2] = {};
        return {};
    }
    const bool pair = s.views.size() == 2 && in.other_depth.has_value();
    const float aspect = corrected_aspect(params, in.aspect);
    const EyeTransform lead = eye_view_transform(params, true, aspect);
    const EyeTransform other = eye_view_transform(params, false, aspect);
    if (pair) fit_line(s, params, in, lead, other);
    if (!s.eye_depth) {
        auto passes = build_eye_depth_passes(*s.device);
        if (!passes) return std::unexpected(passes.error());
        s.eye_depth = std::move(*passes);
    }
    if (auto ok = keep_disparity_texture(s, s.views.size() == 2); !ok) return ok;
    const auto lead_size = eye_depth_size(in.width, in.height, in.lead_depth->width, in.lead_depth->height, lead);
    for (std::size_t k = 0; k < s.views.size(); ++k) {
        ViewTargets& v = s.views[k];
        SlotRequest estimated{.own = &*in.lead_depth, .transform = lead, .disparity = k > 0 && s.disparity, .size = lead_size};
        if (k > 0 && pair) {
            estimated = {.own = &*in.other_depth, .lead = &*in.lead_depth, .transform = other, .line_scale = s.depth_line.scale,
                         .line_offset = s.depth_line.offset,
                         .size = eye_depth_size(in.width, in.height, in.other_depth->width, in.other_depth->height, other)};
        } else if (k > 0 && s.disparity) {
            estimated = {.lead = &*in.lead_depth, .transform = lead, .disparity = true, .size = lead_size};
        }
        if (auto ok = record_eye_depth_slot(s, encoder, v.depth[0], estimated); !ok) return ok;
        if (in.retouched_depth) {
            SlotRequest retouched = estimated;
            if (!(k > 0 && pair)) retouched.own = retouched.own ? &*in.retouched_depth : nullptr;
            if (!(k > 0 && pair) && !retouched.own) retouched.lead = &*in.retouched_depth;
            if (auto ok = record_eye_depth_slot(s, encoder, v.depth[1], retouched); !ok) return ok;
        } else {
            v.depth[1] = {};
        }
        v.depth[2] = {};  // no map-resampled depth is placed in the chain
    }
    return {};
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
