// The edge width stage: builder, textures, history and recording.
#include "video/pipeline/refine/internal/edge_width.h"
#include "video/pipeline/refine/shaders/edge_width.h"
#include "video/pipeline/refine/shaders/edge_width_mix.h"

namespace nuvra::video::pipeline::refine {
namespace {

constexpr std::string_view kEntries[] = {"line_tensor", "gauss", "width_lines", "width_down", "width_grow", "width_hold"};

Result<gpu::BindGroupLayout> mix_layout(gpu::Device& device) {
    using gpu::BindingType;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .type = BindingType::SampledTexture, .sample_type = gpu::TextureSampleType::UnfilterableFloat},
        {.binding = 1, .type = BindingType::SampledTexture, .sample_type = gpu::TextureSampleType::UnfilterableFloat},
        {.binding = 2, .type = BindingType::SampledTexture, .sample_type = gpu::TextureSampleType::UnfilterableFloat},
        {.binding = 3, .type = BindingType::StorageTexture, .storage_format = gpu::Format::Rgba8Unorm},
    };
    return device.create_bind_group_layout({.label = "edge-width-mix", .entries = entries});
}

Result<void> build_mix(EdgeWidthState& s, gpu::Device& device) {
    auto layout = mix_layout(device);
    if (!layout) return std::unexpected(layout.error());
    s.mix_layout = std::move(*layout);
    auto module = device.create_shader_module({.label = "edge-width-mix", .entries = shaders::edge_width_mix().entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&s.mix_layout};
    auto pipeline_layout = device.create_pipeline_layout({.label = "edge-width-mix", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    auto pipeline = device.create_compute_pipeline(
        {.label = "mix_width", .layout = &*pipeline_layout, .module = &*module, .entry_point = "mix_width"});
    if (!pipeline) return std::unexpected(pipeline.error());
    s.mix = std::move(*pipeline);
    return {};
}

Result<EdgeWidthTextures> make_textures(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    const Size2 full = working_size(width, height), quarter = quarter_size(width, height);
    EdgeWidthTextures t;
    struct Spec {
        StageTexture EdgeWidthTextures::*field;
        std::string_view label;
        Size2 size;
    };
    const Spec specs[] = {
        {&EdgeWidthTextures::a, "edge-width-a", full},
        {&EdgeWidthTextures::b, "edge-width-b", full},
        {&EdgeWidthTextures::quarter_a, "edge-width-quarter-a", quarter},
        {&EdgeWidthTextures::quarter_b, "edge-width-quarter-b", quarter},
        {&EdgeWidthTextures::gate, "edge-width-gate", quarter},
        {&EdgeWidthTextures::held, "edge-width-held", quarter},
        {&EdgeWidthTextures::held_before, "edge-width-held-before", quarter},
    };
    for (const Spec& spec : specs) {
        auto texture = make_stage_texture(device, spec.label, spec.size);
        if (!texture) return std::unexpected(texture.error());
        t.*spec.field = std::move(*texture);
    }
    return t;
}

// The history protocol: Repeat restores the held estimate, anything else keeps a before-copy.
void carry_history(EdgeWidthState& s, gpu::CommandEncoder& encoder, RefinementReplay replay) {
    const EdgeWidthTextures& t = *s.textures;
    if (replay == RefinementReplay::Repeat) {
        if (s.held_before_valid) copy_texture(encoder, t.held_before.texture, t.held.texture, t.held.size());
        s.stamp = s.saved_stamp;
        s.held_valid = s.held_before_valid;
    } else {
        if (s.held_valid) copy_texture(encoder, t.held.texture, t.held_before.texture, t.held.size());
        s.saved_stamp = s.stamp;
        s.held_before_valid = s.held_valid;
    }
}

}  // namespace

std::array<std::array<float, 4>, 8> edge_width_blocks(float r, float a, float dt, float z) {
    return {{{0, 0, 0, 0},
             {1.0f, 0, 0, 0},
             {1.0f, 1.0f, 0, 0},
             {r, a, 0.04f, 12.0f},
             {0.75f * r, a, 0, 0},
             {6 * dt, dt, z, 0},
             {0.25f * r, 0, 0, 0},
             {0.25f * r * a, 1.0f, 0, 0}}};
}

Result<EdgeWidthState> build_edge_width_pipelines(gpu::Device& device) {
    EdgeWidthState s;
    auto layout = stage_bind_group_layout(device, "edge-width", 0);
    if (!layout) return std::unexpected(layout.error());
    s.layout = std::move(*layout);
    auto pipelines = build_stage_pipelines(device, "edge-width", s.layout, shaders::edge_width(), kEntries);
    if (!pipelines) return std::unexpected(pipelines.error());
    s.pipelines = std::move(*pipelines);
    if (auto ok = build_mix(s, device); !ok) return std::unexpected(ok.error());
    auto dummy = make_dummy_texture(device, "edge-width-dummy");
    if (!dummy) return std::unexpected(dummy.error());
    s.dummy = std::move(*dummy);
    return s;
}

void release_edge_width(EdgeWidthState& s) {
    s.textures.reset();
    s.cache.clear();
    s.mix_cache.clear();
    s.stamp = s.saved_stamp = FrameStamp::none();
    s.held_valid = s.held_before_valid = false;
}

Result<void> record_edge_width(EdgeWidthState& s, gpu::Device& device, const GatedQueue& queue,
                               gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EdgeWidthFrame& f) {
    const Size2 full = working_size(f.width, f.height);
    if (!s.textures || s.textures->a.size() != full) {
        auto textures = make_textures(device, f.width, f.height);
        if (!textures) return std::unexpected(textures.error());
        s.textures = std::move(*textures);
        s.cache.clear();
        s.stamp = s.saved_stamp = FrameStamp::none();
        s.held_valid = s.held_before_valid = false;
    }
    carry_history(s, encoder, f.replay);
    const bool use_flow = f.flow != nullptr;
    const float reset = (f.replay == RefinementReplay::Restart || !use_flow || !s.held_valid) ? 1.0f : 0.0f;
    const float dt = stage_time_step(f.stamp, s.stamp);
    s.stamp = f.stamp;
    s.held_valid = true;

    if (auto ok = s.pool.grow_to(device, 8); !ok) return ok;
    const auto blocks = edge_width_blocks(f.radius, f.aspect, dt, reset);
    for (std::size_t i = 0; i < 8; ++i) queue.write_buffer(s.pool.buffers[i], 0, std::as_bytes(std::span(blocks[i])));

    const EdgeWidthTextures& t = *s.textures;
    const gpu::TextureView* d = &s.dummy.view;
    const gpu::TextureView* flow = use_flow ? &f.flow->view : d;
    struct Row {
        std::string_view entry;
        std::array<const gpu::TextureView*, 3> inputs;
        const StageTexture* output;
        std::uint32_t slot;
    };
    const Row steps[] = {
        {"line_tensor", {f.guide, d, d}, &t.a, 0},
        {"gauss", {&t.a.view, d, d}, &t.b, 1},
        {"gauss", {&t.b.view, d, d}, &t.a, 2},
        {"width_lines", {f.depth, &t.a.view, d}, &t.b, 3},
        {"width_down", {&t.b.view, d, d}, &t.quarter_a, 0},
        {"width_grow", {&t.quarter_a.view, d, d}, &t.quarter_b, 4},
        {"width_hold", {&t.quarter_b.view, &t.held.view, flow}, &t.quarter_a, 5},
        {"gauss", {&t.quarter_a.view, d, d}, &t.quarter_b, 6},
        {"gauss", {&t.quarter_b.view, d, d}, &t.gate, 7},
    };
    std::vector<StepKey> keys;
    for (const Row& row : steps)
        keys.push_back({.inputs = {row.inputs[0]->texture_id(), row.inputs[1]->texture_id(), row.inputs[2]->texture_id(), 0},
                        .output = row.output->id(),
                        .slot = row.slot});
    if (!s.cache.matches(keys)) {
        s.cache.clear();
        for (const Row& row : steps) {
            auto group = stage_bind_group(device, "edge-width", s.layout, {row.inputs[0], row.inputs[1], row.inputs[2], d},
                                          row.output->view, s.pool.buffers[row.slot]);
            if (!group) return std::unexpected(group.error());
            s.cache.groups.push_back(std::move(*group));
        }
        s.cache.keys = std::move(keys);
    }
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "edge-width", .timestamp_writes = time_stage_pass(timer, "edge-width")});
    for (std::size_t i = 0; i < std::min(std::size(steps), s.cache.groups.size()); ++i) {
        const Size2 size = steps[i].output->size();
        dispatch_stage_entry(pass, s.pipelines, steps[i].entry, s.cache.groups[i], groups_of(size.width, 16), groups_of(size.height, 16));
    }
    pass.end();
    copy_texture(encoder, t.quarter_a.texture, t.held.texture, t.held.size());
    return {};
}

}  // namespace nuvra::video::pipeline::refine
