// Develop output: each view's develop uniform from the applied block, the hash of everything the
// outputs show, draft mode while a control is dragged on a large picture, and the mask-weights,
// develop and draft-blit passes that write the outputs.
#include <algorithm>
#include <cstring>

#include "core/float16.h"
#include "core/hash.h"
#include "editor/curve/curve.h"
#include "video/pipeline/edit_chain/internal/stages.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

constexpr std::uint64_t kDraftEnterNs = 300'000'000;  // changes closer than this drag on in draft
constexpr std::uint64_t kDraftLeaveNs = 150'000'000;  // the full picture comes this long after the last

std::uint64_t since(const FrameTime& earlier, const FrameTime& now) {
    const auto a = static_cast<__int128>(earlier.seconds) * 1'000'000'000 + earlier.nanoseconds;
    const auto b = static_cast<__int128>(now.seconds) * 1'000'000'000 + now.nanoseconds;
    return b <= a ? 0 : static_cast<std::uint64_t>(std::min<__int128>(b - a, UINT64_MAX));
}

bool hdr_wanted(const EditParams& p, const EditFrameInputs& in) {
    if (in.transfer_kind < 4) return p.hdr == 1 || (p.hdr == 2 && in.source_peak > 101);
    return p.hdr != 0;
}

DevelopContext context_of(const EditParams& p, const EditFrameInputs& in) {
    DevelopContext c;
    c.white_level = in.reference_white;
    const bool hdr = hdr_wanted(p, in);
    const float source_headroom = hdr ? std::max(in.source_peak / 100.0f, 4.0f) : 1.0f;
    c.headroom = {source_headroom, in.display_headroom};
    const bool high_output = hdr && (in.transfer_kind >= 4 || in.display_headroom > 1);
    if (high_output) {
        const float peak = in.transfer_kind < 4 ? std::min(source_headroom * 100, 1000.0f) : std::max(in.source_peak, 100.0f);
        c.output = DevelopContext::OutputPart{.kind = in.output_mode_b == 1 ? std::uint8_t{1} : std::uint8_t{0},
                                              .first = peak, .mode = static_cast<std::int8_t>(in.output_mode_a), .second = in.source_peak};
    }
    return c;
}

bool every_view_has_depth(const ChainState& s) {
    return !s.views.empty() && std::all_of(s.views.begin(), s.views.end(), [](const ViewTargets& v) { return static_cast<bool>(v.depth[0]); });
}

void write_curve_lut(ChainState& s, const editor::stack::CurveParams& curve) {
    std::array<std::uint16_t, 256 * 4> texels{};
    const std::uint16_t one = float_to_half(1.0f);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint16_t v = float_to_half(editor::curve::build_tone_curve(curve, static_cast<float>(i) / 255.0f));
        texels[4 * i] = v, texels[4 * i + 1] = v, texels[4 * i + 2] = v, texels[4 * i + 3] = one;
    }
    s.queue.write_texture({.texture = &s.curve.lut.texture}, std::as_bytes(std::span(texels)), {.bytes_per_row = 2048}, {256, 1, 1});
    s.curve.written = curve;
}

void hash_view_state(SipHasher13& h, const ChainState& s, bool denoising) {
    h.u64(s.source_generation);
    h.u8(denoising);
    h.u64(s.denoise_cache ? 1 : 0);
    if (s.denoise_cache) h.f32((*s.denoise_cache)[0]), h.f32((*s.denoise_cache)[1]);
}

}  // namespace

Result<DevelopFrame> prepare_develop(ChainState& s, const EditParams& params, const EditFrameInputs& in) {
    DevelopFrame frame;
    const float aspect = corrected_aspect(params, in.aspect);
    const bool has_depth = every_view_has_depth(s);
    std::optional<DisparityGrid> grid;
    if (s.depth_source) grid = DisparityGrid{s.depth_source->width, s.depth_source->height, s.depth_source->values};
    const DevelopContext context = context_of(params, in);
    const bool denoising = denoise_on(params);
    SipHasher13 view_hash;
    for (std::size_t view = 0; view < s.views.size(); ++view) {
        const ViewTargets& v = s.views[view];
        std::array<BrushSlot, kLocalSlots> slots{};
        for (std::size_t i = 0; i < kLocalSlots; ++i)
            slots[i] = {v.brush.has_value() && s.brush_keys[i].has_value() && i < v.brush->count, s.brush_keys[i].value_or(0)};
        DevelopParams block = build_develop_params(
            params, {.aspect = aspect,
                     .pass_through = {1.0f / static_cast<float>(std::max(in.width, 1u)), 1.0f / static_cast<float>(std::max(in.height, 1u))},
                     .left = view == 0,
                     .context = context,
                     .selected = s.flags.show_original ? std::nullopt : s.flags.selected_local,
                     .has_depth = has_depth,
                     .disparity = grid ? &*grid : nullptr,
                     .brush_slots = slots});
        if (has_depth) {
            block.set(develop_at::kDepthTintAmount, std::clamp(s.flags.depth_tint_amount, 0.0f, 1.0f));
            block.set(develop_at::kDepthTintLevel, s.flags.depth_tint_level);
            block.set(develop_at::kDepthTintMix, std::clamp(s.flags.depth_tint_mix, 0.0f, 1.0f));
        }
        write(s, s.buffers.develop[view], 0, block.bytes());
        if (needs_develop_tools(block)) s.tools_in_use = true;
        view_hash.u64(kDevelopBytes);
        view_hash.write(block.bytes().data(), kDevelopBytes);
        SipHasher13 own;
        own.write(block.bytes().data(), kDevelopBytes);
        hash_view_state(own, s, denoising);
        const MaskKey key = v.mask_key.value_or(MaskKey{});
        own.u8(key.depth), own.u64(key.depth_identity), own.u8(key.brush), own.u64(key.brush_id);
        own.u64(v.brush ? v.brush->revision : 0);
        frame.develop_hashes[view] = own.finish();
        frame.active_locals[view] = active_local_count(block);
        s.uniforms[view] = block;
    }
    if (!s.curve.written || !(*s.curve.written == params.curve)) write_curve_lut(s, params.curve);
    s.applied = params;
    hash_view_state(view_hash, s, denoising);
    for (float v : {params.curve.shadows, params.curve.darks, params.curve.lights, params.curve.highlights}) view_hash.f32(v);
    view_hash.u8(0xFF);
    view_hash.u8(s.flags.overlay);
    const std::uint8_t mode = s.views.size() == 2 ? s.flags.stereo_view_mode : 0;
    view_hash.u8(mode);
    if (mode == 1) view_hash.u8(s.flags.anaglyph_style);
    if (mode == 4) view_hash.f32(s.flags.difference_gain);
    for (const ViewTargets& v : s.views) {
        view_hash.u64(v.depth[0] ? 1 : 0), view_hash.u64(v.depth[0].identity);
        view_hash.u64(v.brush ? 1 : 0);
        if (v.brush) view_hash.u64(v.brush->unique_id), view_hash.u64(v.brush->revision);
        view_hash.u64(v.depth[2] ? 1 : 0);
    }
    frame.view_hash = view_hash.finish();
    return frame;
}

Result<bool> render_outputs(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const DevelopFrame& frame,
                            const EditFrameInputs& in) {
    const bool all_drafts = std::all_of(s.views.begin(), s.views.end(), [](const ViewTargets& v) { return static_cast<bool>(v.draft); });
    if (s.output_hash != frame.view_hash) {
        s.output_hash = frame.view_hash;
        if (!s.last_change) {
            s.draft_mode = false;
        } else {
            s.draft_mode = since(*s.last_change, in.time) < kDraftEnterNs && all_drafts;
        }
        s.last_change = in.time;
    } else {
        if (!s.draft_mode) return false;
        if (since(*s.last_change, in.time) < kDraftLeaveNs) return false;
        s.draft_mode = false;
    }
    std::shared_ptr<DevelopTools> tools;
    if (s.tools_in_use) {
        auto waited = wait_develop_tools(s);
        if (!waited) return std::unexpected(waited.error());
        tools = std::move(*waited);
    }
    const bool denoising = denoise_on(s.applied) && s.denoise_cache.has_value();
    for (std::size_t view = 0; view < s.views.size(); ++view) {
        ViewTargets& v = s.views[view];
        const gpu::TextureView& output = v.overlay_scratch ? v.overlay_scratch.view : *in.outputs[view];
        const bool draft = s.draft_mode && static_cast<bool>(v.draft);
        const gpu::TextureView& target = draft ? v.draft.view : output;
        const Size size = draft ? Size{v.draft.width(), v.draft.height()} : Size{in.width, in.height};
        const gpu::BindGroup& develop = denoising && v.clean ? v.clean_develop_group : v.develop_group;
        WeightsArray& weights = draft ? v.draft_weights : v.weights;
        const MaskWeightsDraw draws[] = {{.develop = &develop, .mask = &v.mask_group, .layers = frame.active_locals[view]}};
        if (auto ok = record_mask_weights(s, encoder, timer, weights, size.width, size.height, frame.develop_hashes[view], draws); !ok)
            return std::unexpected(ok.error());
        const DevelopBinding binding{.pipeline = tools ? &tools->develop : &s.pipelines.develop_rest,
                                     .develop = &develop,
                                     .curve = &s.curve.group,
                                     .mask = &v.mask_group,
                                     .weights = weights ? &weights.group : &s.placeholders.weights.group};
        record_develop_pass(s, binding, encoder, timer, target);
        if (draft) {
            const gpu::BindGroup* groups[] = {&v.blit_group};
            draw_fullscreen(encoder, "edit-draft-blit", output, s.pipelines.blit, groups, timer, "edit-develop");
            ++s.counts.draft_blit;
        }
    }
    return true;
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
