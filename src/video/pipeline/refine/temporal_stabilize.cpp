// Temporal stabilisation: pipelines, instance resources, the mode of a call, its parameter blocks
// and its pass list.
#include <cmath>
#include <limits>

#include "video/pipeline/refine/internal/temporal.h"
#include "video/pipeline/refine/shaders/temporal.h"
#include "video/pipeline/refine/shaders/temporal_present.h"

namespace nuvra::video::pipeline::refine {
namespace {

constexpr std::string_view kEntries[] = {"seed", "prepare", "fit_sum", "fit_solve", "still_x", "field_weigh", "field_down",
                                         "gauss", "weigh", "blend", "extent", "count", "window", "fold", "fold_state",
                                         "reshape_down", "reshape_moments", "reshape_solve", "reshape_apply", "reshape_count"};
constexpr std::string_view kBlockLabels[] = {
    "temporal-seed", "temporal-prepare", "temporal-scale", "temporal-fit", "temporal-field", "temporal-blur",
    "temporal-blur", "temporal-weigh", "temporal-plain", "temporal-window", "temporal-reshape", "temporal-reshape-blur",
    "temporal-reshape-blur", "temporal-reshape-solve", "temporal-blend", "temporal-unrest"};
static_assert(std::size(kBlockLabels) == static_cast<std::size_t>(TemporalBlock::Count));
constexpr std::uint64_t kHistogramBytes = 4112;
constexpr std::uint64_t kPartialBytes = 1536;

Result<void> build_present(TemporalPipelines& p, gpu::Device& device) {
    using gpu::BindingType;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .type = BindingType::SampledTexture, .sample_type = gpu::TextureSampleType::UnfilterableFloat},
        {.binding = 1, .type = BindingType::StorageTexture, .storage_format = gpu::Format::Rgba8Unorm},
        {.binding = 2, .type = BindingType::ReadOnlyStorageBuffer},
    };
    auto layout = device.create_bind_group_layout({.label = "temporal-present", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    p.present_layout = std::move(*layout);
    auto module = device.create_shader_module({.label = "temporal-present", .entries = shaders::temporal_present().entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&p.present_layout};
    auto pipeline_layout = device.create_pipeline_layout({.label = "temporal-present", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    auto pipeline = device.create_compute_pipeline(
        {.label = "temporal-present", .layout = &*pipeline_layout, .module = &*module, .entry_point = "main"});
    if (!pipeline) return std::unexpected(pipeline.error());
    p.present = std::move(*pipeline);
    return {};
}

float coarse_scale(std::uint32_t w, std::uint32_t h) { return std::sqrt(static_cast<float>(w) * static_cast<float>(h)) / 518.0f; }

float flag(bool on) { return on ? 1.0f : 0.0f; }

// The mode of a call: whether the history runs, whether it is reseeded, and which way the
// before-copies go.
struct CallMode {
    bool active = false;
    bool reset = true;
    bool restore = false;
};

CallMode decide_mode(TemporalStage& s, const TemporalCall& call, bool recreated) {
    const bool strong = call.params.strength > 0;
    if (s.snapshot && call.replay == RefinementReplay::Repeat && !recreated && (s.before || s.snapshot->reset)) {
        s.stamp = s.snapshot->stamp;
        s.reference = s.snapshot->reference;
        s.was_active = s.snapshot->was_active;
        const bool active = call.enabled && strong;
        return {.active = active, .reset = s.snapshot->reset || !active, .restore = true};
    }
    if (!call.enabled || !strong) return {.active = false, .reset = true};
    if (call.replay != RefinementReplay::Advance || recreated) return {.active = true, .reset = true};
    return {.active = true, .reset = !s.was_active};
}

// The before-copies of history A and the state's first 48 bytes.
Result<void> carry_history(TemporalStage& s, gpu::Device& device, gpu::CommandEncoder& encoder, const CallMode& mode) {
    if (mode.reset) return {};
    const TemporalTextures& t = *s.textures;
    if (!s.before) {
        auto before = make_temporal_history_texture(device, t.width, t.height);
        if (!before) return std::unexpected(before.error());
        s.before = std::move(*before);
    }
    const Size2 size = t.history_a.size();
    if (mode.restore) {
        copy_texture(encoder, s.before->texture, t.history_a.texture, size);
        encoder.copy_buffer_to_buffer(s.state_before, 0, s.state, 0, 48);
    } else {
        copy_texture(encoder, t.history_a.texture, s.before->texture, size);
        encoder.copy_buffer_to_buffer(s.state, 0, s.state_before, 0, 48);
    }
    return {};
}

enum class Grid : std::uint8_t { Full, Coarse, One, FitGroups };

// One dispatch: its entry, its parameter block, inputs (null: the dummy) and output; `same_group`
// names an earlier step whose bind group it shares.
struct Step {
    std::string_view entry;
    TemporalBlock block;
    std::array<const gpu::TextureView*, 4> inputs;
    const StageTexture* output;
    Grid grid;
    std::optional<std::size_t> same_group;
};

std::vector<Step> history_steps(const TemporalTextures& t, const TemporalCall& call) {
    using B = TemporalBlock;
    const gpu::TextureView* in = call.input;
    const gpu::TextureView* flow = call.flow ? &call.flow->view : nullptr;
    const gpu::TextureView* prepared = &t.prepared.view;
    std::vector<Step> steps = {
        {"prepare", B::Prepare, {&t.history_a.view, flow}, &t.prepared, Grid::Full, {}},
        {"fit_sum", B::Scale, {in, prepared}, &t.weights, Grid::FitGroups, {}},
        {"fit_solve", B::Scale, {}, &t.weights, Grid::One, 1},
    };
    for (int round = 0; round < 3; ++round) {
        steps.push_back({"fit_sum", B::Fit, {in, prepared}, &t.weights, Grid::FitGroups, round == 0 ? std::nullopt : std::optional<std::size_t>(3)});
        steps.push_back({"fit_solve", B::Fit, {}, &t.weights, Grid::One, 3});
    }
    steps.push_back({"still_x", B::Field, {prepared}, &t.weights, Grid::Full, {}});
    const gpu::TextureView* field = nullptr;
    if (call.params.background_smoothing) {
        steps.push_back({"field_weigh", B::Field, {in, prepared, &t.weights.view}, &t.history_b, Grid::Full, {}});
        steps.push_back({"field_down", B::Field, {&t.history_b.view}, &t.field[0], Grid::Coarse, {}});
        steps.push_back({"gauss", B::BlurX, {&t.field[0].view}, &t.field[1], Grid::Coarse, {}});
        steps.push_back({"gauss", B::BlurY, {&t.field[1].view}, &t.field[0], Grid::Coarse, {}});
        field = &t.field[0].view;
    }
    const std::vector<Step> rest = {
        {"reshape_down", B::Reshape, {in, prepared, &t.weights.view, field}, &t.reshape[0], Grid::Coarse, {}},
        {"reshape_moments", B::Reshape, {&t.reshape[0].view}, &t.reshape[2], Grid::Coarse, {}},
        {"gauss", B::ReshapeBlurX, {&t.reshape[0].view}, &t.reshape[1], Grid::Coarse, {}},
        {"gauss", B::ReshapeBlurY, {&t.reshape[1].view}, &t.reshape[0], Grid::Coarse, {}},
        {"gauss", B::ReshapeBlurX, {&t.reshape[2].view}, &t.reshape[3], Grid::Coarse, {}},
        {"gauss", B::ReshapeBlurY, {&t.reshape[3].view}, &t.reshape[2], Grid::Coarse, {}},
        {"reshape_solve", B::ReshapeSolve, {&t.reshape[0].view, &t.reshape[2].view}, &t.reshape[4], Grid::Coarse, {}},
        {"reshape_apply", B::Weigh, {in, prepared, field, &t.reshape[4].view}, &t.reshaped, Grid::Full, {}},
        {"weigh", B::Weigh, {in, prepared, field}, &t.weights, Grid::Full, {}},
        {"blend", B::Blend, {&t.weights.view, prepared, &t.reshaped.view}, &t.history_b, Grid::Full, {}},
        {"reshape_count", B::Unrest, {&t.weights.view, prepared, &t.history_a.view, flow}, &t.reshaped, Grid::Full, {}},
        {"extent", B::Plain, {&t.history_b.view}, &t.weights, Grid::Full, {}},
    };
    steps.insert(steps.end(), rest.begin(), rest.end());
    steps.push_back({"count", B::Plain, {}, &t.weights, Grid::Full, steps.size() - 1});
    steps.push_back({"window", B::Window, {}, &t.weights, Grid::One, {}});
    return steps;
}

std::vector<Step> call_steps(const TemporalTextures& t, const TemporalCall& call, bool reset) {
    using B = TemporalBlock;
    std::vector<Step> steps;
    if (reset) steps.push_back({"seed", B::Seed, {call.input}, &t.history_b, Grid::Full, {}});
    else steps = history_steps(t, call);
    steps.push_back({"fold", B::Plain, {&t.history_b.view}, &t.history_a, Grid::Full, {}});
    steps.push_back({"fold_state", B::Unrest, {}, &t.weights, Grid::One, {}});
    return steps;
}

std::pair<std::uint32_t, std::uint32_t> grid_groups(Grid grid, Size2 full, Size2 coarse) {
    switch (grid) {
        case Grid::Full: return {groups_of(full.width, 16), groups_of(full.height, 16)};
        case Grid::Coarse: return {groups_of(coarse.width, 16), groups_of(coarse.height, 16)};
        case Grid::FitGroups: return {64, 1};
        case Grid::One: break;
    }
    return {1, 1};
}

Result<void> record_steps(TemporalStage& s, gpu::Device& device, gpu::ComputePass& pass, const std::vector<Step>& steps,
                          Size2 full, Size2 coarse) {
    const gpu::TextureView* d = &s.dummy.view;
    const gpu::Buffer* storage[] = {&s.state, &s.histogram, &s.partials};
    std::vector<gpu::BindGroup> groups;
    groups.reserve(steps.size());
    for (const Step& step : steps) {
        if (step.same_group) {
            groups.emplace_back();
        } else {
            std::array<const gpu::TextureView*, 4> inputs = step.inputs;
            for (auto& in : inputs)
                if (!in) in = d;
            const auto block = static_cast<std::size_t>(step.block);
            auto bound = stage_bind_group(device, kBlockLabels[block], s.pipelines->layout, inputs, step.output->view,
                                          s.params[block], storage);
            if (!bound) return std::unexpected(bound.error());
            groups.push_back(std::move(*bound));
        }
        const gpu::BindGroup& group = groups[step.same_group.value_or(groups.size() - 1)];
        const auto [x, y] = grid_groups(step.grid, full, coarse);
        dispatch_stage_entry(pass, s.pipelines->pipelines, step.entry, group, x, y);
    }
    return {};
}

Result<void> record_present(TemporalStage& s, gpu::Device& device, gpu::ComputePass& pass, const TemporalCall& call, Size2 full) {
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .view = &s.textures->history_a.view}, {.binding = 1, .view = call.output}, {.binding = 2, .buffer = &s.state}};
    auto present = device.create_bind_group({.label = "temporal-present", .layout = &s.pipelines->present_layout, .entries = entries});
    if (!present) return std::unexpected(present.error());
    pass.set_pipeline(s.pipelines->present);
    pass.set_bind_group(0, *present);
    pass.dispatch_workgroups(groups_of(full.width, 16), groups_of(full.height, 16), 1);
    return {};
}

}  // namespace

std::uint32_t temporal_cell(std::uint32_t width, std::uint32_t height) {
    const double d = std::round(8.0 * static_cast<double>(coarse_scale(width, height)));
    if (!(d >= 1.0)) return 1;
    return d >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(d);
}

Size2 temporal_coarse_size(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t d = temporal_cell(width, height);
    return {std::max((width + d - 1) / d, 1u), std::max((height + d - 1) / d, 1u)};
}

std::array<std::array<float, 8>, static_cast<std::size_t>(TemporalBlock::Count)> temporal_blocks(const TemporalBlockInputs& in) {
    const TemporalParams& p = in.params;
    const float k = static_cast<float>(temporal_cell(in.width, in.height));
    const float r = std::max(std::round(2 * coarse_scale(in.width, in.height)), 1.0f);
    const float t = p.moving_surface_smoothing ? 0.03f : std::numeric_limits<float>::max();
    const float n = static_cast<float>(in.width) * static_cast<float>(in.height);
    const float bg = flag(p.background_smoothing);
    return {{
        {0, 0, 0, 0, 0, 0, 0, 0},                                            // seed
        {flag(in.flow), 0, 0, 0, 0, 0, 0, 0},                                // prepare
        {0, 4.0f, 1.345f, 0.2f, 0.02f, 0, 0, 0},                             // scale
        {1.0f, 4.0f, 1.345f, 0.2f, 0.02f, 0, 0, 0},                          // fit
        {k, r, 0.2f, 0, 8.0f, 24.0f, 0, 0},                                  // field
        {8.0f, 0, 0, 0, 0, 0, 0, 0},                                         // blur x
        {8.0f, 1.0f, 0, 0, 0, 0, 0, 0},                                      // blur y
        {p.strength, p.weigh_a, p.weigh_b, bg, t, 0, 0.05f, 32.0f},          // weigh
        {0, 0, 0, 0, 0, 0, 0, 0},                                            // plain
        {0.005f, 0.995f, in.alpha, 0, n, 0, 0, 0},                           // window
        {k, r, t, 0, 8.0f, 24.0f, 0.05f, bg},                                // reshape
        {1.0f, 0, 0, 0, 0, 0, 0, 0},                                         // reshape blur x
        {1.0f, 1.0f, 0, 0, 0, 0, 0, 0},                                      // reshape blur y
        {0.001f, 0.05f, 3.0f, t, 0, 0, 0, 0},                                // reshape solve
        {std::min(p.strength, 0.85f), t, 0.06f, 0, 0, 0, 0, 0},              // blend
        {0.1f, 1000.0f, 0, 0, 0.1f, 0.9f, 0, 0},                             // unrest
    }};
}

float temporal_recovery(const FrameStamp& current, const FrameStamp& stored, float recovery_s) {
    const bool same_kind = current.value.index() == stored.value.index() && !current.is_none();
    if (!same_kind) return 0.0f;
    if (const auto* now = std::get_if<FrameStamp::Media>(&current.value))
        if (now->ticks < std::get<FrameStamp::Media>(stored.value).ticks) return 0.0f;
    if (const auto* now = std::get_if<FrameStamp::Clock>(&current.value))
        if (*now < std::get<FrameStamp::Clock>(stored.value)) return 0.0f;
    const float dt = stage_time_step(current, stored);
    return 1.0f - std::exp(-dt / std::max(recovery_s, 0.001f));
}

std::array<float, 2> temporal_remap(const DepthRange& range, const std::optional<DepthRange>& reference) {
    if (!range.present || !(range.high - range.low > 0) || !reference || !reference->present ||
        !(reference->high - reference->low > 0))
        return {0.0f, 1.0f};
    const float span = reference->high - reference->low;
    return {(range.low - reference->low) / span, (range.high - range.low) / span};
}

Result<std::shared_ptr<const TemporalPipelines>> build_temporal_pipeline_set(gpu::Device& device) {
    auto p = std::make_shared<TemporalPipelines>();
    auto layout = stage_bind_group_layout(device, "temporal", 3);
    if (!layout) return std::unexpected(layout.error());
    p->layout = std::move(*layout);
    auto pipelines = build_stage_pipelines(device, "temporal", p->layout, shaders::temporal(), kEntries);
    if (!pipelines) return std::unexpected(pipelines.error());
    p->pipelines = std::move(*pipelines);
    if (auto ok = build_present(*p, device); !ok) return std::unexpected(ok.error());
    return std::shared_ptr<const TemporalPipelines>(std::move(p));
}

Result<TemporalStage> init_temporal_stage(gpu::Device& device, std::shared_ptr<const TemporalPipelines> pipelines) {
    TemporalStage s;
    s.pipelines = std::move(pipelines);
    auto dummy = make_dummy_texture(device, "temporal-dummy");
    if (!dummy) return std::unexpected(dummy.error());
    s.dummy = std::move(*dummy);
    using U = gpu::BufferUsage;
    auto state = device.create_buffer({.label = "temporal-state", .size = 64, .usage = U::Storage | U::CopyDst | U::CopySrc});
    auto before = device.create_buffer({.label = "temporal-state-before", .size = 48, .usage = U::CopyDst | U::CopySrc});
    auto histogram = device.create_buffer({.label = "temporal-histogram", .size = kHistogramBytes, .usage = U::Storage | U::CopyDst});
    auto partials = device.create_buffer({.label = "temporal-partials", .size = kPartialBytes, .usage = U::Storage});
    if (!state) return std::unexpected(state.error());
    if (!before) return std::unexpected(before.error());
    if (!histogram) return std::unexpected(histogram.error());
    if (!partials) return std::unexpected(partials.error());
    s.state = std::move(*state), s.state_before = std::move(*before);
    s.histogram = std::move(*histogram), s.partials = std::move(*partials);
    for (std::size_t i = 0; i < s.params.size(); ++i) {
        auto buffer = make_param_buffer(device, kBlockLabels[i]);
        if (!buffer) return std::unexpected(buffer.error());
        s.params[i] = std::move(*buffer);
    }
    return s;
}

Result<TemporalStage> build_temporal_pipelines(gpu::Device& device) {
    auto pipelines = build_temporal_pipeline_set(device);
    if (!pipelines) return std::unexpected(pipelines.error());
    return init_temporal_stage(device, std::move(*pipelines));
}

Result<StageTexture> make_temporal_history_texture(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    return make_stage_texture(device, "temporal-history", working_size(width, height));
}

Result<bool> ensure_temporal_textures(TemporalStage& s, gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    if (s.textures && s.textures->width == width && s.textures->height == height) return false;
    s.textures.reset();
    s.before.reset();
    const Size2 full = working_size(width, height), coarse = temporal_coarse_size(width, height);
    TemporalTextures t{.width = width, .height = height};
    const std::pair<StageTexture*, std::string_view> fulls[] = {{&t.history_a, "temporal-history"}, {&t.history_b, "temporal-history"},
                                                               {&t.prepared, "temporal-prepared"}, {&t.weights, "temporal-weights"},
                                                               {&t.reshaped, "temporal-reshaped"}};
    for (const auto& [texture, label] : fulls) {
        auto made = make_stage_texture(device, label, full);
        if (!made) return std::unexpected(made.error());
        *texture = std::move(*made);
    }
    for (auto& field : t.field) {
        auto made = make_stage_texture(device, "temporal-field", coarse);
        if (!made) return std::unexpected(made.error());
        field = std::move(*made);
    }
    for (auto& reshape : t.reshape) {
        auto made = make_stage_texture(device, "temporal-reshape", coarse);
        if (!made) return std::unexpected(made.error());
        reshape = std::move(*made);
    }
    s.textures = std::move(t);
    return true;
}

Result<bool> temporal_stabilize_apply(TemporalStage& s, gpu::Device& device, const GatedQueue& queue,
                                      gpu::CommandEncoder& encoder, const TemporalCall& call, gpu::GpuPassTimer* timer) {
    auto recreated = ensure_temporal_textures(s, device, call.width, call.height);
    if (!recreated) return std::unexpected(recreated.error());
    const CallMode mode = decide_mode(s, call, *recreated);
    s.snapshot = TemporalSnapshot{.stamp = s.stamp, .reference = s.reference, .was_active = s.was_active, .reset = mode.reset};
    if (auto ok = carry_history(s, device, encoder, mode); !ok) return std::unexpected(ok.error());
    s.was_active = mode.active;
    if (mode.reset) s.reference = call.range;
    const float alpha = temporal_recovery(call.stamp, s.stamp, call.params.recovery_s);
    s.stamp = call.stamp;
    const auto remap = temporal_remap(call.range, s.reference);
    const std::array<float, 4> remap_words{remap[0], remap[1], 0, 0};
    queue.write_buffer(s.state, 48, std::as_bytes(std::span(remap_words)));
    const auto blocks = temporal_blocks({.width = call.width, .height = call.height, .flow = call.flow != nullptr,
                                         .alpha = alpha, .params = call.params});
    for (std::size_t i = 0; i < blocks.size(); ++i) queue.write_buffer(s.params[i], 0, std::as_bytes(std::span(blocks[i])));
    if (!mode.reset) encoder.clear_buffer(s.histogram);

    gpu::ComputePass pass = encoder.begin_compute_pass(
        {.label = "temporal-stabilization", .timestamp_writes = time_stage_pass(timer, "temporal-stabilization")});
    const Size2 full = working_size(call.width, call.height), coarse = temporal_coarse_size(call.width, call.height);
    if (auto ok = record_steps(s, device, pass, call_steps(*s.textures, call, mode.reset), full, coarse); !ok)
        return std::unexpected(ok.error());
    if (auto ok = record_present(s, device, pass, call, full); !ok) return std::unexpected(ok.error());
    pass.end();
    return mode.reset;
}

}  // namespace nuvra::video::pipeline::refine
