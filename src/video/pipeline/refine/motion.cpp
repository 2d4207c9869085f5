// The motion guide stage: its pipelines, its per-size textures and pass list, and its recording.
#include <cmath>

#include "video/pipeline/refine/internal/motion.h"
#include "video/pipeline/refine/shaders/motion.h"

namespace nuvra::video::pipeline::refine {
namespace {

constexpr std::string_view kEntries[] = {"luma", "down2", "flow_search", "flow_finest", "flow_median", "flow_gate"};

Result<void> push_motion_pass(std::vector<MotionPass>& list, gpu::Device& device, const GatedQueue& queue,
                              const gpu::BindGroupLayout& layout, std::string_view entry,
                              std::array<const gpu::TextureView*, 4> inputs, const StageTexture& output,
                              std::array<float, 4> params, bool needs_previous) {
    auto buffer = make_param_buffer(device, "motion-params");
    if (!buffer) return std::unexpected(buffer.error());
    std::array<float, 8> words{params[0], params[1], params[2], params[3], 0, 0, 0, 0};
    queue.write_buffer(*buffer, 0, std::as_bytes(std::span(words)));
    auto group = stage_bind_group(device, "motion", layout, inputs, output.view, *buffer);
    if (!group) return std::unexpected(group.error());
    const Size2 size = output.size();
    list.push_back({.entry = std::string(entry), .group = std::move(*group), .params = std::move(*buffer),
                    .groups_x = groups_of(size.width, 16), .groups_y = groups_of(size.height, 16),
                    .needs_previous = needs_previous});
    return {};
}

Result<MotionState> make_motion_textures(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    MotionState s{.width = width, .height = height};
    const Size2 full = working_size(width, height);
    auto guide = make_stage_texture(device, "motion-guide", full, gpu::Format::Rgba8Unorm,
                                    gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled);
    if (!guide) return std::unexpected(guide.error());
    s.guide = std::move(*guide);
    for (const Size2 level : motion_level_sizes(width, height)) {
        const Size2 size = working_size(level.width, level.height);
        auto current = make_stage_texture(device, "motion-luma", size);
        auto previous = make_stage_texture(device, "motion-luma", size);
        auto flow = make_stage_texture(device, "motion-flow", size);
        if (!current) return std::unexpected(current.error());
        if (!previous) return std::unexpected(previous.error());
        if (!flow) return std::unexpected(flow.error());
        s.levels.push_back({std::move(*current), std::move(*previous), std::move(*flow)});
    }
    auto flow_full = make_stage_texture(device, "motion-flow", full);
    auto gated = make_stage_texture(device, "motion-gated", full);
    if (!flow_full) return std::unexpected(flow_full.error());
    if (!gated) return std::unexpected(gated.error());
    s.flow_full = std::move(*flow_full);
    s.gated = std::move(*gated);
    return s;
}

Result<void> make_motion_passes(MotionState& s, gpu::Device& device, const GatedQueue& queue, const MotionStage& stage) {
    const gpu::TextureView* d = &stage.dummy.view;
    const std::size_t levels = s.levels.size();
    auto& list = s.passes;
    auto push = [&](std::string_view entry, std::array<const gpu::TextureView*, 4> inputs, const StageTexture& output,
                    std::array<float, 4> params, bool previous) {
        return push_motion_pass(list, device, queue, stage.layout, entry, inputs, output, params, previous);
    };
    if (auto ok = push("luma", {&s.guide.view, d, d, d}, s.levels[0].current, {0, 0, 0, 0}, false); !ok) return ok;
    for (std::size_t i = 1; i < levels; ++i)
        if (auto ok = push("down2", {&s.levels[i - 1].current.view, d, d, d}, s.levels[i].current, {0, 0, 0, 0}, false); !ok)
            return ok;
    const MotionLevel& coarsest = s.levels[levels - 1];
    if (auto ok = push("flow_search", {&coarsest.current.view, &coarsest.previous.view, d, d}, coarsest.flow, {3, 0, 0, 0}, true);
        !ok)
        return ok;
    for (std::size_t i = levels - 1; i-- > 0;) {
        const MotionLevel& level = s.levels[i];
        const bool finest = i == 0;
        if (auto ok = push(finest ? "flow_finest" : "flow_search", {&level.current.view, &level.previous.view, &s.levels[i + 1].flow.view, d},
                           finest ? s.flow_full : level.flow, {1, 0, 1, 0}, true);
            !ok)
            return ok;
    }
    if (auto ok = push("flow_median", {&s.flow_full.view, d, d, d}, s.levels[0].flow, {0, 0, 0, 0}, true); !ok) return ok;
    return push("flow_gate", {&s.levels[0].current.view, &s.levels[0].previous.view, &s.levels[0].flow.view, d}, s.gated,
                {0.0131f, 0.0196f, 0.5f, 1.0f}, true);
}

}  // namespace

std::uint32_t motion_level_count(std::uint32_t width, std::uint32_t height) {
    const float s = std::sqrt(static_cast<float>(width) * static_cast<float>(height)) / 518.0f;
    const float l = std::round(std::log2(s));
    return static_cast<std::uint32_t>(std::max(std::isfinite(l) ? l : 0.0f, 0.0f)) + 4;
}

std::vector<Size2> motion_level_sizes(std::uint32_t width, std::uint32_t height) {
    std::vector<Size2> sizes;
    Size2 level{width, height};
    for (std::uint32_t i = 0; i < motion_level_count(width, height); ++i) {
        sizes.push_back(level);
        level = {level.width - level.width / 2, level.height - level.height / 2};
    }
    return sizes;
}

Result<MotionStage> build_motion_pipelines(gpu::Device& device) {
    MotionStage stage;
    auto layout = stage_bind_group_layout(device, "motion", 0);
    if (!layout) return std::unexpected(layout.error());
    stage.layout = std::move(*layout);
    auto pipelines = build_stage_pipelines(device, "motion", stage.layout, shaders::motion(), kEntries);
    if (!pipelines) return std::unexpected(pipelines.error());
    stage.pipelines = std::move(*pipelines);
    auto dummy = make_dummy_texture(device, "motion-dummy");
    if (!dummy) return std::unexpected(dummy.error());
    stage.dummy = std::move(*dummy);
    return stage;
}

Result<void> ensure_motion_state(MotionStage& stage, gpu::Device& device, const GatedQueue& queue, std::uint32_t width,
                                 std::uint32_t height) {
    if (stage.state && stage.state->width == width && stage.state->height == height) return {};
    stage.guide_ran = false;
    auto state = make_motion_textures(device, width, height);
    if (!state) return std::unexpected(state.error());
    if (auto ok = make_motion_passes(*state, device, queue, stage); !ok) return ok;
    stage.state = std::move(*state);
    return {};
}

std::vector<std::string> motion_pass_entries(const MotionState& state) {
    std::vector<std::string> entries;
    for (const MotionPass& pass : state.passes) entries.push_back(pass.entry);
    return entries;
}

void record_motion_passes(const MotionStage& stage, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer,
                          bool have_previous, bool timed) {
    gpu::ComputePass pass =
        encoder.begin_compute_pass({.label = "motion", .timestamp_writes = timed ? time_stage_pass(timer, "motion") : std::nullopt});
    for (const MotionPass& step : stage.state->passes) {
        if (step.needs_previous && !have_previous) continue;
        dispatch_stage_entry(pass, stage.pipelines, step.entry, step.group, step.groups_x, step.groups_y);
    }
    pass.end();
}

void keep_previous_luma(const MotionState& state, gpu::CommandEncoder& encoder) {
    for (const MotionLevel& level : state.levels) copy_texture(encoder, level.current.texture, level.previous.texture, level.current.size());
}

bool motion_flow_usable(const MotionStage& stage, Size2 size) {
    return stage.state && stage.flow_valid && stage.state->gated.size() == size;
}

}  // namespace nuvra::video::pipeline::refine
