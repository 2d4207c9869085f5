// The passes after the stable depth (edge dilation, the edge-width mix, line correction) and the
// upload of a map and its guide at map size.
#include <cmath>

#include "logging/logging.h"
#include "video/pipeline/refine/internal/stages.h"

namespace nuvra::video::pipeline::refine {
namespace {

constexpr const char* kLineLog = "nuvra::video::pipeline::line_correction";
constexpr auto kPostUsage = gpu::TextureUsage::Sampled | gpu::TextureUsage::Storage;

Result<void> ensure_post_stages(Stages& st, gpu::Device& device) {
    if (st.post) return {};
    PostStages post;
    auto first = build_edge_dilation_pipelines(device);
    if (!first) return std::unexpected(first.error());
    auto second = build_edge_dilation_pipelines(device);
    if (!second) return std::unexpected(second.error());
    auto line = build_line_correction_pipelines(device);
    if (!line) return std::unexpected(line.error());
    post.first = std::move(*first), post.second = std::move(*second), post.line = std::move(*line);
    st.post = std::move(post);
    return {};
}

Result<const StageTexture*> ensure_target(std::optional<StageTexture>& slot, gpu::Device& device, std::string_view label, Size2 size) {
    if (!slot || slot->size() != size) {
        auto made = make_stage_texture(device, label, size, gpu::Format::Rgba8Unorm, kPostUsage);
        if (!made) return std::unexpected(made.error());
        slot = std::move(*made);
    }
    return &*slot;
}

Result<void> record_width_mix(Stages& st, gpu::Device& device, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer,
                              const gpu::TextureView& target) {
    EdgeWidthState& w = st.edge_width;
    PostStages& post = *st.post;
    const StepKey key{.inputs = {post.narrow->id(), post.wide->id(), w.textures->gate.id(), 0}, .output = target.texture_id()};
    if (!w.mix_cache.matches(std::span(&key, 1))) {
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &post.narrow->view}, {.binding = 1, .view = &post.wide->view},
                                               {.binding = 2, .view = &w.textures->gate.view}, {.binding = 3, .view = &target}};
        auto group = device.create_bind_group({.label = "edge-width-mix", .layout = &w.mix_layout, .entries = entries});
        if (!group) return std::unexpected(group.error());
        w.mix_cache.clear();
        w.mix_cache.keys = {key};
        w.mix_cache.groups.push_back(std::move(*group));
    }
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "edge-width-mix", .timestamp_writes = time_stage_pass(timer, "edge-width-mix")});
    pass.set_pipeline(w.mix);
    pass.set_bind_group(0, w.mix_cache.groups[0]);
    const Size2 size = post.wide->size();
    pass.dispatch_workgroups(groups_of(size.width, 16), groups_of(size.height, 16), 1);
    pass.end();
    return {};
}

// The segments that came with the map, cut into pieces for the dilated texture.
void cut_pieces(const RefinementState& s, PostStages& post, LineCorrection mode, Size2 size) {
    const std::size_t before = post.pieces.size();
    post.pieces.clear();
    if (s.segments)
        for (const LineSegment& seg : *s.segments) {
            if (post.pieces.size() >= kMostSegmentPieces) break;
            cut_segment({seg.x0, seg.y0, seg.x1, seg.y1}, size.width, size.height, kMostSegmentPieces, post.pieces);
        }
    if (mode != LineCorrection::SegmentMedian) return;
    if (post.pieces.empty() && (before != 0 || !post.line.logged_pieces))
        NUVRA_LOG_INFO(kLineLog, "segment median: a map came without line segments");
    else if (!post.pieces.empty() && before == 0)
        NUVRA_LOG_INFO_F(kLineLog, ({{"segments", post.pieces.size()}}), "segment median: line segments arrive");
    post.line.logged_pieces = true;
}

std::array<std::array<float, 8>, 9> line_blocks(const PostDepthSettings& p, std::size_t pieces, float reset) {
    const bool streamline = p.line_correction == LineCorrection::StreamlineMean;
    const float k = streamline ? 6.0f : 1.0f;
    const float gamma = std::abs(p.gamma - 1.0f) > 0.0001f ? p.gamma : 1.0f;
    const std::array<float, 8> segment = streamline ? std::array<float, 8>{85.0f, 0.75f, 0.03f, 0.85f, 0, 0, 0, 0}
                                                    : std::array<float, 8>{static_cast<float>(pieces), 0.005f, 6.0f, 2.0f, 0.8f, 2.0f, 0.02f, 0.04f};
    return {{{0}, {1.0f}, {1.0f, 1.0f}, {gamma, 12.0f}, segment, {k}, {k, 1.0f}, {0.5f, reset}, {2.0f}}};
}

std::vector<LineCorrectionStep> line_steps(const Stages& st, const PostStages& post, bool usable) {
    const LineCorrectionSet& set = *st.line_set;
    const auto full = [](const StageTexture& t) { return std::pair{groups_of(t.size().width, 16), groups_of(t.size().height, 16)}; };
    auto step = [&](std::string_view entry, std::array<const gpu::TextureView*, 3> in, const StageTexture& out, std::uint32_t slot,
                    const gpu::Buffer* storage = nullptr) {
        const auto [x, y] = full(out);
        return LineCorrectionStep{entry, in, &out.view, slot, storage, x, y};
    };
    std::vector<LineCorrectionStep> steps;
    const gpu::TextureView* dilated = &post.dilated->view;
    if (st.settings_line == LineCorrection::StreamlineMean) {
        steps.push_back(step("line_tensor", {&st.motion.state->guide.view}, set.a, 0));
        steps.push_back(step("gauss", {&set.a.view}, set.b, 1));
        steps.push_back(step("gauss", {&set.b.view}, set.a, 2));
        steps.push_back(step("correction_prep", {dilated, &set.edges_off.view, &set.a.view}, set.b, 3));
        steps.push_back(step("correction_direction", {&set.a.view}, set.c, 0));
        steps.push_back(step("correction_walk", {&set.b.view, &set.c.view}, set.a, 4));
    } else {
        steps.push_back(step("correction_prep", {dilated, &set.edges_off.view}, set.b, 3));
        if (!post.pieces.empty()) {
            LineCorrectionStep runs = step("segment_runs", {&set.b.view}, set.a, 4, &set.splat);
            runs.groups_x = static_cast<std::uint32_t>(post.pieces.size()), runs.groups_y = 1;
            steps.push_back(runs);
        }
        steps.push_back(step("segment_resolve", {}, set.a, 8, &set.splat));
    }
    steps.push_back(step("gauss", {&set.a.view}, set.c, 5));
    steps.push_back(step("gauss", {&set.c.view}, set.b, 6));
    steps.push_back(step("correction_hold", {&set.b.view, &set.previous.view, usable ? &st.motion.state->guide.view : nullptr}, set.held, 7));
    return steps;
}

Result<void> record_line_correction(RefinementState& s, gpu::Device& device, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                                    gpu::GpuPassTimer* timer, const PostDepthSettings& p, const PostDepthTargets& targets) {
    Stages& st = *s.stages;
    PostStages& post = *st.post;
    LineCorrectionStage& line = post.line;
    float mix = 0;
    const Size2 size = post.dilated->size();
    if (st.line_set && st.line_set->size == size && p.line_correction != LineCorrection::Off) {
        const bool usable = st.motion.state && st.motion.state->guide.size() == size && st.motion.guide_valid;
        const float reset = (!usable || p.line_correction != line.last_mode) ? 1.0f : 0.0f;
        line.last_mode = p.line_correction;
        cut_pieces(s, post, p.line_correction, size);
        if (auto ok = line.pool.grow_to(device, 9); !ok) return ok;
        const auto blocks = line_blocks(p, post.pieces.size(), reset);
        for (std::size_t i = 0; i < blocks.size(); ++i) queue.write_buffer(line.pool.buffers[i], 0, std::as_bytes(std::span(blocks[i])));
        if (!post.pieces.empty()) queue.write_buffer(line.segments, 0, std::as_bytes(std::span(post.pieces)));
        st.settings_line = p.line_correction;
        const std::vector<LineCorrectionStep> steps = line_steps(st, post, usable);
        std::vector<StepKey> keys;
        for (const LineCorrectionStep& step : steps) {
            StepKey key{.output = step.output->texture_id(), .slot = step.slot};
            for (std::size_t i = 0; i < 3; ++i) key.inputs[i] = step.inputs[i] ? step.inputs[i]->texture_id() : line.dummy.id();
            keys.push_back(key);
        }
        if (!line.cache.matches(keys)) {
            line.cache.clear();
            const LineCorrectionContext context{device, line.layout, line.pool, line.segments, line.spare, line.dummy.view};
            for (const LineCorrectionStep& step : steps) {
                auto group = make_line_correction_bind_group(context, step);
                if (!group) return std::unexpected(group.error());
                line.cache.groups.push_back(std::move(*group));
            }
            line.cache.keys = std::move(keys);
        }
        if (p.line_correction == LineCorrection::SegmentMedian) encoder.clear_buffer(st.line_set->splat);
        gpu::ComputePass pass = encoder.begin_compute_pass({.label = "line-correction", .timestamp_writes = time_stage_pass(timer, "line-correction")});
        for (std::size_t i = 0; i < steps.size(); ++i)
            dispatch_stage_entry(pass, line.pipelines, steps[i].entry, line.cache.groups[i], steps[i].groups_x, steps[i].groups_y);
        pass.end();
        st.line_set->held_state = true;
        mix = std::clamp(p.line_strength, 0.0f, 1.0f);
    }
    const std::array<float, 4> words{mix, 0, 0, 0};
    queue.write_buffer(line.out_uniform, 0, std::as_bytes(std::span(words)));
    const gpu::TextureView* held = st.line_set ? &st.line_set->held.view : &line.dummy.view;
    const std::array<std::uint64_t, 3> key{post.dilated->id(), held->texture_id(), targets.post->texture_id()};
    if (!line.out_group || line.out_key != key) {
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &post.dilated->view}, {.binding = 1, .view = held},
                                               {.binding = 2, .view = targets.post}, {.binding = 3, .buffer = &line.out_uniform}};
        auto group = device.create_bind_group({.label = "line-correction-out", .layout = &line.out_layout, .entries = entries});
        if (!group) return std::unexpected(group.error());
        line.out_group = std::move(*group);
        line.out_key = key;
    }
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "line-correction-out", .timestamp_writes = time_stage_pass(timer, "line-correction-out")});
    pass.set_pipeline(line.out);
    pass.set_bind_group(0, line.out_group);
    pass.dispatch_workgroups(groups_of(size.width, 16), groups_of(size.height, 16), 1);
    pass.end();
    return {};
}

}  // namespace

Result<void> upload_depth_map(RefinementState& s, gpu::Device& device, const GatedQueue& queue, const gpu::Sampler& sampler,
                              std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> map,
                              std::span<const std::uint8_t> guide, const gpu::TextureView& map_target, const gpu::Texture* guide_target) {
    Stages& st = *s.stages;
    if (!st.upscaler) {
        auto upscaler = build_map_upscale(device);
        if (!upscaler) return std::unexpected(upscaler.error());
        st.upscaler = std::move(*upscaler);
    }
    const GuideSource guide_source = guide.empty() ? GuideSource{} : GuideSource{guide};
    return run_map_upscale(*st.upscaler, device, queue, sampler, width, height, MapSource{map}, guide_source, map_target, guide_target);
}

Result<void> record_post_depth(RefinementState& s, gpu::Device& device, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                               gpu::GpuPassTimer* timer, const PostDepthTargets& targets, const PostDepthSettings& p) {
    if (!(p.edge_radius_percent > 0)) return {};
    Stages& st = *s.stages;
    if (auto ok = ensure_post_stages(st, device); !ok) return ok;
    PostStages& post = *st.post;
    const Size2 size = working_size(targets.width, targets.height);
    const bool line_path = st.motion.state && st.motion.guide_valid && p.line_correction != LineCorrection::Off && st.line_set;
    const bool width_path = st.edge_width.textures && p.plateau && p.width_mix;
    const gpu::TextureView* target = targets.post;
    if (line_path) {
        auto dilated = ensure_target(post.dilated, device, "line-correction-dilated", size);
        if (!dilated) return std::unexpected(dilated.error());
        target = &(*dilated)->view;
    }
    if (width_path) {
        auto wide = ensure_target(post.wide, device, "edge-width-wide", size);
        auto narrow = ensure_target(post.narrow, device, "edge-width-narrow", size);
        if (!wide) return std::unexpected(wide.error());
        if (!narrow) return std::unexpected(narrow.error());
    }
    const float radius = static_cast<float>(targets.width) * p.edge_radius_percent * 0.01f;
    EdgeDilationCall call{.input = targets.gamma, .output = width_path ? &post.wide->view : target, .width = targets.width,
                          .height = targets.height, .radius = radius, .mode = p.plateau ? 1u : 0u, .blur = p.plateau_blur,
                          .aspect = s.texel_aspect.clamped};
    if (auto ok = edge_dilation_apply(post.first, device, queue, encoder, call, timer); !ok) return ok;
    if (width_path) {
        call.output = &post.narrow->view;
        call.radius = radius * 0.4375f;
        if (auto ok = edge_dilation_apply(post.second, device, queue, encoder, call, timer); !ok) return ok;
        if (auto ok = record_width_mix(st, device, encoder, timer, *target); !ok) return ok;
    }
    if (line_path) return record_line_correction(s, device, queue, encoder, timer, p, targets);
    return {};
}

}  // namespace nuvra::video::pipeline::refine
