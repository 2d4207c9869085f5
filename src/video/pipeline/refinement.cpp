// The refinement of the depth model's maps as the pipeline drives it: which settings feed the
// stages, the map and its guide brought to the chain, the raw-to-stable run and the passes from
// the gamma depth to the post depth.
#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"

namespace nuvra::video::pipeline::internal {
namespace {

refine::LineCorrection line_mode(settings::LineCorrectionMode mode) {
    switch (mode) {
        case settings::LineCorrectionMode::StreamlineMean: return refine::LineCorrection::StreamlineMean;
        case settings::LineCorrectionMode::SegmentMedian: return refine::LineCorrection::SegmentMedian;
        case settings::LineCorrectionMode::Off: break;
    }
    return refine::LineCorrection::Off;
}

// The stages once the first model map needs them; a failed build is logged once and the maps
// then pass unrefined.
refine::RefinementState* refinement_stages(State& s) {
    Refinement& r = s.refinement;
    if (r.stages) return &*r.stages;
    if (r.unavailable) return nullptr;
    auto built = refine::RefinementState::build(*s.device, s.queue);
    if (!built) {
        r.unavailable = true;
        NUVRA_LOG_WARN(kLogTarget, "depth refinement unavailable, maps are shown as they come: {}", built.error().text());
        return nullptr;
    }
    r.stages = std::move(*built);
    return &*r.stages;
}

Result<void> ensure_guide_texture(State& s, std::uint32_t width, std::uint32_t height) {
    Tex& guide = s.refinement.guide;
    if (guide && guide.size() == PixelSize{width, height}) return {};
    auto made = make_texture(*s.device, {.label = "depth-guide", .size = {width, height, 1}, .format = gpu::Format::Rgba8Unorm,
                                         .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopySrc |
                                                  gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled});
    if (!made) return std::unexpected(made.error());
    guide = std::move(*made);
    return {};
}

// How one map texel is shaped in the shown picture: the flat picture's aspect (with its sample
// aspect) over the chain's.
refine::TexelAspect texel_aspect(const State& s) {
    const PixelSize source = s.input.source_size;
    const float sample = static_cast<float>(s.view.sample_aspect.num) / static_cast<float>(std::max(s.view.sample_aspect.den, 1u));
    const refine::TexelAspectView view{.projection = s.view.projection, .sample_aspect = sample,
                                       .eye_width = static_cast<float>(std::max(source.width, 1u)) * sample,
                                       .eye_height = static_cast<float>(std::max(source.height, 1u))};
    return refine::map_texel_aspect(view, s.depth.chain.width, s.depth.chain.height);
}

}  // namespace

void apply_refinement_settings(State& s, const settings::TestLabSettings& lab, float depth_strength) {
    Refinement& r = s.refinement;
    // The edge radius follows the 3D strength (1 % of the map width at 0.01) unless fixed.
    const float radius = lab.edge_dilation_override.value_or(depth_strength * 100.0f);
    const refine::RefinementSettings settings{
        .edge_width_percent = radius,
        .edge_band_on = lab.edge_plateau,
        .edge_width_on = lab.edge_plateau && lab.edge_width_adaptive,
        .edge_inset = lab.edge_inset,
        .edge_contrast = lab.edge_contrast,
        .edge_contrast_reach = lab.edge_contrast_reach,
        .edge_contrast_hold = lab.edge_contrast_hold,
        .line_correction = line_mode(lab.line_correction),
        .fine_structure = lab.fine_structure,
        .lattice_on = lab.fine_structure,
        .temporal = {.recovery_s = lab.window_recovery, .background_smoothing = lab.background_smoothing,
                     .moving_surface_smoothing = lab.reshape_smoothing},
    };
    const refine::LineCorrection mode = line_mode(lab.line_correction);
    const refine::PostDepthSettings post{
        .edge_radius_percent = radius,
        .plateau = lab.edge_plateau,
        .width_mix = lab.edge_width_adaptive,
        .plateau_blur = lab.edge_plateau_blur,
        .line_correction = mode,
        .line_strength = mode == refine::LineCorrection::StreamlineMean ? lab.streamline_mean_strength : lab.segment_median_strength,
        .gamma = s.depth.settings.gamma,
    };
    if (settings != r.settings) {
        r.settings = settings;
        s.depth.reset_level = 2;
        s.depth.refine_requested = true;
        s.inputs_changed = true;
    }
    if (post != r.post) {
        r.post = post;
        s.depth.post_key.reset();
        s.inputs_changed = true;
    }
}

Result<bool> install_model_map(State& s, std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                               const DepthMapExtras& extras) {
    refine::RefinementState* stages = refinement_stages(s);
    if (!stages) return false;
    Refinement& r = s.refinement;
    if (auto ok = ensure_guide_texture(s, width, height); !ok) return std::unexpected(ok.error());
    const bool with_guide = extras.guide && extras.guide->size() == std::size_t{width} * height * 4;
    const std::span<const std::uint8_t> guide = with_guide ? std::span<const std::uint8_t>(*extras.guide) : std::span<const std::uint8_t>{};
    if (auto ok = refine::upload_depth_map(*stages, *s.device, s.queue, s.passes.sampler, width, height, bytes, guide,
                                           s.depth.chain.raw.view, &r.guide.texture);
        !ok)
        return std::unexpected(ok.error());
    r.guide_fresh = with_guide;
    r.guide_holds_map = with_guide;
    refine::GuideInput input;
    if (extras.frame_time) input.stamp = refine::FrameStamp::media(*extras.frame_time);
    if (extras.range) input.range = {.present = true, .low = (*extras.range)[0], .high = (*extras.range)[1]};
    r.pending = std::move(input);
    r.segments = extras.segments;
    return true;
}

bool run_refinement(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, refine::RefinementReplay replay) {
    Refinement& r = s.refinement;
    if (!r.stages) return false;
    refine::RefinementState& st = *r.stages;
    const DepthChain& chain = s.depth.chain;
    st.width = chain.width, st.height = chain.height;
    st.depth_map = &chain.raw.texture, st.depth_view = &chain.raw.view, st.carried_depth_view = &chain.raw.view;
    st.stabilised_view = &chain.stable.view;
    st.model_map = !s.depth.depth_from_source && s.depth.model_map_size == PixelSize{chain.width, chain.height};
    st.gpu_guide = r.guide ? &r.guide.texture : nullptr;
    // A map refined again takes its guide picture again.
    st.guide_fresh = std::exchange(r.guide_fresh, false) || (replay == refine::RefinementReplay::Repeat && r.guide_holds_map);
    st.resized = st.resized || std::exchange(r.resized, false);
    if (r.pending) st.pending_guide = std::exchange(r.pending, std::nullopt);
    st.segments = r.segments;
    st.settings = r.settings;
    st.texel_aspect = texel_aspect(s);
    auto result = refine::refine_depth_map(st, *s.device, s.queue, encoder, timer, true, replay);
    if (!result) {
        if (!std::exchange(r.warned_run, true))
            NUVRA_LOG_WARN(kLogTarget, "depth refinement failed, the map is shown as it came: {}", result.error().text());
        return false;
    }
    if (std::exchange(r.logged_size, PixelSize{chain.width, chain.height}) != PixelSize{chain.width, chain.height})
        NUVRA_LOG_INFO(kLogTarget, "depth refinement: {}x{} maps refined (fine structure {}, line correction {})", chain.width,
                       chain.height, st.settings.fine_structure ? "on" : "off",
                       st.settings.line_correction == refine::LineCorrection::Off ? "off" : "on");
    return true;
}

bool run_post_depth(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    Refinement& r = s.refinement;
    if (!r.stages || !(r.post.edge_radius_percent > 0)) return false;
    refine::RefinementState& st = *r.stages;
    st.texel_aspect = texel_aspect(s);
    refine::PostDepthSettings post = r.post;
    post.gamma = s.depth.settings.gamma;
    const DepthChain& chain = s.depth.chain;
    auto done = refine::record_post_depth(st, *s.device, s.queue, encoder, timer,
                                          {.gamma = &chain.gamma.view, .post = &chain.post.view, .width = chain.width, .height = chain.height},
                                          post);
    if (!done) {
        if (!std::exchange(r.warned_run, true))
            NUVRA_LOG_WARN(kLogTarget, "depth edge passes failed, the depth is shown without them: {}", done.error().text());
        return false;
    }
    return true;
}

}  // namespace nuvra::video::pipeline::internal
