// The refinement stage driver: once per depth map (and once per replayed map), in a fixed order,
// which stages run, which textures pass between them, when a stage's textures are made, carried
// to a new size or released, and how each history moves from frame to frame.
#include "video/pipeline/refine/internal/stages.h"

namespace nuvra::video::pipeline::refine {
namespace {

// The guide of the frame: its pixels when taken with the map, or a fresh picture on the GPU.
struct FrameGuide {
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    bool fresh_gpu = false;
};

Result<void> ensure_resampler(Stages& st, gpu::Device& device) {
    if (st.resampler) return {};
    auto resampler = build_map_resampler(device);
    if (!resampler) return std::unexpected(resampler.error());
    st.resampler = std::move(*resampler);
    return {};
}

constexpr std::array<float, 4> kSame{1, 1, 1, 1};

Result<void> resize_temporal(Stages& st, gpu::Device& device, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                             std::uint32_t w, std::uint32_t h) {
    TemporalStage& t = st.temporal;
    if (!t.textures || (t.textures->width == w && t.textures->height == h)) return {};
    std::optional<TemporalTextures> old = std::move(t.textures);
    std::optional<StageTexture> old_before = std::move(t.before);
    t.textures.reset();
    t.before.reset();
    if (auto made = ensure_temporal_textures(t, device, w, h); !made) return std::unexpected(made.error());
    if (auto ok = resample_map(*st.resampler, device, queue, encoder, old->history_a, t.textures->history_a, kSame); !ok) return ok;
    if (old_before) {
        auto before = make_temporal_history_texture(device, w, h);
        if (!before) return std::unexpected(before.error());
        t.before = std::move(*before);
        if (auto ok = resample_map(*st.resampler, device, queue, encoder, *old_before, *t.before, kSame); !ok) return ok;
    }
    return {};
}

Result<void> resize_fine(Stages& st, gpu::Device& device, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                         std::uint32_t w, std::uint32_t h) {
    FineStructureStage& f = st.fine;
    if (!f.state || (f.state->width == w && f.state->height == h)) return {};
    FineStructureState old = std::move(*f.state);
    auto old_before = std::move(f.before);
    const bool reset = f.reset;
    const auto replay = f.replay_record;
    f.state.reset();
    if (auto ok = ensure_fine_structure_state(f, device, queue, w, h, old.input_format); !ok) return ok;
    f.reset = reset;
    f.replay_record = replay;
    const MapResampler& r = *st.resampler;
    if (auto ok = resample_map(r, device, queue, encoder, old.mask, f.state->mask, kSame); !ok) return ok;
    if (auto ok = resample_map(r, device, queue, encoder, old.thin, f.state->thin, kSame); !ok) return ok;
    if (old_before) {
        auto pair = make_fine_structure_before_pair(device, *f.state);
        if (!pair) return std::unexpected(pair.error());
        f.before = std::move(*pair);
        if (auto ok = resample_map(r, device, queue, encoder, old_before->first, f.before->first, kSame); !ok) return ok;
        if (auto ok = resample_map(r, device, queue, encoder, old_before->second, f.before->second, kSame); !ok) return ok;
    }
    return {};
}

// Returns whether the motion state was made anew.
Result<bool> resize_motion(Stages& st, gpu::Device& device, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                           std::uint32_t w, std::uint32_t h) {
    MotionStage& m = st.motion;
    if (!m.state || (m.state->width == w && m.state->height == h)) return false;
    MotionState old = std::move(*m.state);
    m.state.reset();
    if (auto ok = ensure_motion_state(m, device, queue, w, h); !ok) return std::unexpected(ok.error());
    const std::array<float, 4> scale{static_cast<float>(w) / static_cast<float>(std::max(old.width, 1u)),
                                     static_cast<float>(h) / static_cast<float>(std::max(old.height, 1u)), 1, 1};
    if (auto ok = resample_map(*st.resampler, device, queue, encoder, old.gated, m.state->gated, scale); !ok)
        return std::unexpected(ok.error());
    return true;
}

Result<void> handle_resize(RefinementState& s, gpu::Device& device, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                           RefinementReplay replay, bool fresh_gpu) {
    Stages& st = *s.stages;
    if (replay == RefinementReplay::Restart) {
        st.fine.reset = true;
        s.resized = false;
        return {};
    }
    if (!std::exchange(s.resized, false)) return {};
    if (auto ok = ensure_resampler(st, device); !ok) return ok;
    if (auto ok = resize_temporal(st, device, queue, encoder, s.width, s.height); !ok) return ok;
    if (auto ok = resize_fine(st, device, queue, encoder, s.width, s.height); !ok) return ok;
    const bool guide_was_valid = st.motion.guide_valid;
    auto remade = resize_motion(st, device, queue, encoder, s.width, s.height);
    if (!remade) return std::unexpected(remade.error());
    if (!*remade) return {};
    MotionStage& m = st.motion;
    const bool guide_fits = fresh_gpu && s.gpu_guide->desc().size.width == s.width && s.gpu_guide->desc().size.height == s.height;
    if (replay == RefinementReplay::Repeat && guide_fits && guide_was_valid) {
        copy_texture(encoder, *s.gpu_guide, m.state->guide.texture, m.state->guide.size());
        m.guide_ran = m.guide_valid = true;
        record_motion_passes(m, encoder, nullptr, false, false);
    } else {
        m.guide_ran = m.guide_valid = false;
    }
    return {};
}

// The motion guide of a new frame: the guide picture in, the pyramid moved on, the flow searched.
Result<void> run_motion(RefinementState& s, gpu::Device& device, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                        gpu::GpuPassTimer* timer, const FrameGuide& guide) {
    MotionStage& m = s.stages->motion;
    m.flow_valid = false;
    const bool from_pixels = guide.pixels != nullptr;
    const bool usable = from_pixels ? guide.pixels->size() == std::uint64_t{s.width} * s.height * 4
                                    : guide.fresh_gpu && s.gpu_guide->desc().size.width == s.width &&
                                          s.gpu_guide->desc().size.height == s.height;
    if (!usable || s.width == 0 || s.height == 0) {
        m.guide_ran = m.guide_valid = false;
        return {};
    }
    if (auto ok = ensure_motion_state(m, device, queue, s.width, s.height); !ok) return ok;
    const bool previous_ran = m.guide_ran;
    m.guide_ran = m.guide_valid = true;
    const StageTexture& target = m.state->guide;
    if (from_pixels) {
        queue.write_texture({.texture = &target.texture}, std::as_bytes(std::span(*guide.pixels)),
                            {.bytes_per_row = s.width * 4, .rows_per_image = s.height}, {target.size().width, target.size().height, 1});
    } else {
        copy_texture(encoder, *s.gpu_guide, target.texture, target.size());
    }
    keep_previous_luma(*m.state, encoder);
    record_motion_passes(m, encoder, timer, previous_ran, true);
    m.flow_valid = previous_ran;
    return {};
}

EdgeInsetSettings inset_settings(const RefinementSettings& r) {
    return {.edge_width_percent = r.edge_width_percent, .edge_inset = r.edge_inset, .edge_contrast = r.edge_contrast,
            .edge_contrast_reach = r.edge_contrast_reach, .edge_contrast_hold = r.edge_contrast_hold};
}

void release_line_correction(Stages& st) {
    st.line_set.reset();
    st.line_temporal.reset();
}

Result<void> run_line_correction_set(RefinementState& s, gpu::Device& device, const GatedQueue& queue,
                                     gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, RefinementReplay replay,
                                     const StageTexture* flow) {
    Stages& st = *s.stages;
    const Size2 size = working_size(s.width, s.height);
    if (!st.line_set || st.line_set->size != size) {
        auto set = make_line_correction_set(device, size);
        if (!set) return std::unexpected(set.error());
        st.line_set = std::move(*set);
    }
    LineCorrectionSet& set = *st.line_set;
    if (replay == RefinementReplay::Advance) {
        if (set.held_state) copy_texture(encoder, set.held.texture, set.previous.texture, size);
        set.previous_state = set.held_state;
    } else if (replay == RefinementReplay::Restart) {
        set.previous_state = false;
    }
    set.used = true;
    if (!st.line_temporal) {
        auto stage = init_temporal_stage(device, st.temporal_pipelines);
        if (!stage) return std::unexpected(stage.error());
        st.line_temporal = std::move(*stage);
    }
    const TemporalCall call{.input = s.depth_view, .range = s.current_guide.range, .stamp = s.current_guide.stamp,
                            .enabled = true, .width = s.width, .height = s.height, .flow = flow,
                            .params = s.settings.temporal, .replay = replay, .output = &set.edges_off.view};
    auto reset = temporal_stabilize_apply(*st.line_temporal, device, queue, encoder, call, timer);
    if (!reset) return std::unexpected(reset.error());
    return {};
}

}  // namespace

Result<LineCorrectionSet> make_line_correction_set(gpu::Device& device, Size2 size) {
    LineCorrectionSet set{.size = size};
    auto edges = make_stage_texture(device, "line-correction-edges-off", size, gpu::Format::Rgba8Unorm,
                                    gpu::TextureUsage::CopySrc | gpu::TextureUsage::Sampled | gpu::TextureUsage::Storage);
    if (!edges) return std::unexpected(edges.error());
    set.edges_off = std::move(*edges);
    const std::pair<StageTexture*, std::string_view> textures[] = {{&set.a, "line-correction-a"}, {&set.b, "line-correction-b"},
                                                                  {&set.c, "line-correction-c"}, {&set.held, "line-correction-held"},
                                                                  {&set.previous, "line-correction-previous"}};
    for (const auto& [texture, label] : textures) {
        auto made = make_stage_texture(device, label, size);
        if (!made) return std::unexpected(made.error());
        *texture = std::move(*made);
    }
    auto splat = device.create_buffer({.label = "line-correction-splat", .size = std::uint64_t{size.width} * size.height * 8,
                                       .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    if (!splat) return std::unexpected(splat.error());
    set.splat = std::move(*splat);
    return set;
}

RefinementState::RefinementState() = default;
RefinementState::RefinementState(RefinementState&&) noexcept = default;
RefinementState& RefinementState::operator=(RefinementState&&) noexcept = default;
RefinementState::~RefinementState() = default;

Result<RefinementState> RefinementState::build(gpu::Device& device, const GatedQueue&) {
    RefinementState state;
    auto stages = std::make_unique<Stages>();
    auto motion = build_motion_pipelines(device);
    if (!motion) return std::unexpected(motion.error());
    stages->motion = std::move(*motion);
    auto width = build_edge_width_pipelines(device);
    if (!width) return std::unexpected(width.error());
    stages->edge_width = std::move(*width);
    auto inset = build_edge_inset_pipelines(device);
    if (!inset) return std::unexpected(inset.error());
    stages->edge_inset = std::move(*inset);
    auto fine = build_fine_structure_pipelines(device);
    if (!fine) return std::unexpected(fine.error());
    stages->fine = std::move(*fine);
    auto temporal = build_temporal_pipeline_set(device);
    if (!temporal) return std::unexpected(temporal.error());
    stages->temporal_pipelines = *temporal;
    auto main_stage = init_temporal_stage(device, *temporal);
    if (!main_stage) return std::unexpected(main_stage.error());
    stages->temporal = std::move(*main_stage);
    state.stages = std::move(stages);
    return state;
}

Result<bool> refine_depth_map(RefinementState& s, gpu::Device& device, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                              gpu::GpuPassTimer* timer, bool take_guide, RefinementReplay replay) {
    Stages& st = *s.stages;
    FrameGuide guide{.fresh_gpu = std::exchange(s.guide_fresh, false) && s.gpu_guide};
    if (auto ok = handle_resize(s, device, queue, encoder, replay, guide.fresh_gpu); !ok) return std::unexpected(ok.error());
    if (take_guide && s.pending_guide) {
        GuideInput pending = std::move(*s.pending_guide);
        s.pending_guide.reset();
        guide.pixels = std::move(pending.pixels);
        s.current_guide = std::move(pending);
    }
    const std::shared_ptr<const void> keep_alive = s.current_guide.companion;
    const Size2 working = working_size(s.width, s.height);
    const gpu::TextureView* final_input = s.carried_depth_view;
    st.inset_produced = false;
    if (!s.model_map) {
        st.motion.guide_ran = st.motion.flow_valid = st.motion.guide_valid = false;
        release_edge_inset_held(st.edge_inset);
        release_edge_width(st.edge_width);
        release_line_correction(st);
    } else {
        if (take_guide) {
            if (auto ok = run_motion(s, device, queue, encoder, timer, guide); !ok) return std::unexpected(ok.error());
        } else if (replay != RefinementReplay::Repeat) {
            st.motion.guide_ran = st.motion.flow_valid = false;
        }
        const RefinementSettings& r = s.settings;
        const bool guide_usable = st.motion.state && st.motion.guide_valid;
        const StageTexture* flow = motion_flow_usable(st.motion, working) ? &st.motion.state->gated : nullptr;
        const gpu::TextureView* guide_view = guide_usable ? &st.motion.state->guide.view : nullptr;
        const float aspect = s.texel_aspect.clamped;
        const float radius = r.edge_width_percent * 0.01f * static_cast<float>(s.width);
        if (r.edge_width_on && r.edge_band_on && r.edge_width_percent > 0 && guide_usable) {
            const EdgeWidthFrame frame{.width = s.width, .height = s.height, .guide = guide_view, .depth = s.depth_view, .flow = flow,
                                       .radius = radius, .aspect = aspect, .replay = replay, .stamp = s.current_guide.stamp};
            if (auto ok = record_edge_width(st.edge_width, device, queue, encoder, timer, frame); !ok) return std::unexpected(ok.error());
        } else {
            release_edge_width(st.edge_width);
        }
        if ((r.edge_inset > 0 || r.edge_contrast > 0) && r.edge_width_percent > 0 && guide_usable) {
            const EdgeInsetFrame frame{.width = s.width, .height = s.height, .depth = s.depth_view, .guide = guide_view, .flow = flow,
                                       .aspect = aspect, .settings = inset_settings(r), .replay = replay, .stamp = s.current_guide.stamp};
            auto produced = record_edge_inset(st.edge_inset, device, queue, encoder, timer, frame);
            if (!produced) return std::unexpected(produced.error());
            st.inset_produced = *produced;
        } else {
            release_edge_inset_held(st.edge_inset);
        }
        if (guide_usable && r.line_correction != LineCorrection::Off && r.edge_width_percent > 0) {
            if (auto ok = run_line_correction_set(s, device, queue, encoder, timer, replay, flow); !ok) return std::unexpected(ok.error());
        } else {
            release_line_correction(st);
        }
        final_input = st.inset_produced ? &st.edge_inset.textures->out.view : s.depth_view;
        if (r.fine_structure) {
            const gpu::Texture& input = st.inset_produced ? st.edge_inset.textures->out.texture : *s.depth_map;
            if (auto ok = ensure_fine_structure_state(st.fine, device, queue, s.width, s.height, input.desc().format); !ok)
                return std::unexpected(ok.error());
            const StageTexture* fine_flow = flow && flow->size() == working ? flow : nullptr;
            if (auto ok = record_fine_structure(st.fine, device, queue, encoder, timer, input,
                                                {.lattice = r.lattice_on, .flow = fine_flow, .replay = replay});
                !ok)
                return std::unexpected(ok.error());
            final_input = &st.fine.state->out.view;
        } else {
            st.fine.reset = true;
            st.fine.replay_record.reset();
        }
    }
    const StageTexture* flow = s.model_map && motion_flow_usable(st.motion, working) ? &st.motion.state->gated : nullptr;
    const TemporalCall call{.input = final_input, .range = s.current_guide.range, .stamp = s.current_guide.stamp,
                            .enabled = s.model_map, .width = s.width, .height = s.height, .flow = flow,
                            .params = s.settings.temporal, .replay = replay, .output = s.stabilised_view};
    return temporal_stabilize_apply(st.temporal, device, queue, encoder, call, timer);
}

}  // namespace nuvra::video::pipeline::refine
