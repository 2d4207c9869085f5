// The fine-structure pass plan: its groups and steps, building their buffers and bind groups,
// the history rule and the per-frame recording.
#include "video/pipeline/refine/internal/fine_structure.h"

namespace nuvra::video::pipeline::refine {
namespace {

using K = SlotKind;
constexpr TextureSlot S(std::uint8_t i) { return {K::Scratch, i}; }
constexpr TextureSlot H(std::uint8_t i) { return {K::Half, i}; }
constexpr TextureSlot B(std::uint8_t i) { return {K::Blocks, i}; }
constexpr TextureSlot kTiles{K::Tiles, 0};
constexpr TextureSlot kIn{K::Input, 0};
constexpr TextureSlot kMask{K::Mask, 0};
constexpr TextureSlot kFlow{K::Flow, 0};
constexpr TextureSlot kThin{K::Thin, 0};

PlanStep step(std::string_view entry, TextureSlot output, std::initializer_list<TextureSlot> inputs,
              std::initializer_list<float> params = {}) {
    PlanStep s{.output = output, .entry = entry};
    std::size_t i = 0;
    for (const TextureSlot& in : inputs) s.inputs[i++] = in;
    i = 0;
    for (const float p : params) s.params[i++] = p;
    return s;
}

float f(std::uint32_t v) { return static_cast<float>(v); }

const StageTexture& slot_texture(const FineStructureState& s, TextureSlot slot) {
    switch (slot.kind) {
        case K::Input: return s.input;
        case K::Scratch: return s.scratch[slot.index];
        case K::Half: return s.half[slot.index];
        case K::Blocks: return s.blocks[slot.index];
        case K::Tiles: return s.tiles;
        case K::Mask: return s.mask;
        case K::Flow: return s.flow;
        case K::Thin: return s.thin;
    }
    return s.input;
}

Result<void> build_plan(FineStructureStage& stage, gpu::Device& device, bool lattice) {
    const FineStructureState& st = *stage.state;
    const FineStructureSizing z = fine_structure_sizing(st.width, st.height);
    FineStructurePlan plan{.lattice = lattice, .mask_from_half = lattice};
    if (lattice) {
        plan.groups.push_back({"lattice-detection", lattice_detection_plan(z)});
        plan.groups.push_back({"lattice-flattening", lattice_flattening_plan(z)});
        stage.reset = true;
    }
    plan.groups.push_back({"thin-lines", thin_lines_plan(z, lattice)});
    for (const PlanGroup& group : plan.groups)
        for (const PlanStep& s : group.steps) {
            auto buffer = make_param_buffer(device, "fine-structure-params");
            if (!buffer) return std::unexpected(buffer.error());
            std::array<const gpu::TextureView*, 4> inputs{};
            for (std::size_t i = 0; i < 4; ++i) inputs[i] = s.inputs[i] ? &slot_texture(st, *s.inputs[i]).view : &stage.dummy.view;
            auto bound = stage_bind_group(device, "fine-structure", stage.layout, inputs, slot_texture(st, s.output).view, *buffer);
            if (!bound) return std::unexpected(bound.error());
            plan.params.push_back(std::move(*buffer));
            plan.groups_bound.push_back(std::move(*bound));
        }
    const gpu::BindGroupEntry pack[] = {{.binding = 0, .view = &st.scratch[4].view}, {.binding = 1, .view = &st.out.view}};
    auto pack_group = device.create_bind_group({.label = "fine-structure-pack", .layout = &stage.pack_layout, .entries = pack});
    if (!pack_group) return std::unexpected(pack_group.error());
    plan.pack = std::move(*pack_group);
    plan.built = true;
    stage.plan = std::move(plan);
    return {};
}

// The history before recording; returns the reset value g.
Result<float> carry_history(FineStructureStage& stage, gpu::Device& device, gpu::CommandEncoder& encoder, RefinementReplay replay) {
    if (stage.reset) {
        stage.reset = false;
        stage.replay_record = 1;
        return 1.0f;
    }
    const std::optional<std::uint8_t> p = stage.replay_record;
    const bool restore = replay == RefinementReplay::Repeat && p && (*p == 1 || (stage.before && stage.state));
    float g = restore ? static_cast<float>(*p) : 0.0f;
    stage.replay_record = static_cast<std::uint8_t>(g);
    if (stage.state && !(restore && g == 1.0f)) {
        const FineStructureState& st = *stage.state;
        if (!stage.before) {
            auto pair = make_fine_structure_before_pair(device, st);
            if (!pair) return std::unexpected(pair.error());
            stage.before = std::move(*pair);
        }
        if (restore) {
            copy_texture(encoder, stage.before->first.texture, st.mask.texture, st.mask.size());
            copy_texture(encoder, stage.before->second.texture, st.thin.texture, st.thin.size());
        } else {
            copy_texture(encoder, st.mask.texture, stage.before->first.texture, st.mask.size());
            copy_texture(encoder, st.thin.texture, stage.before->second.texture, st.thin.size());
            g = 0.0f;
        }
    }
    return g;
}

}  // namespace

std::vector<PlanStep> lattice_detection_plan(const FineStructureSizing& z) {
    const float s1 = z.opening_radius, s2 = z.smooth_radius, s11 = z.morph_length, s12 = z.mask_radius;
    return {
        step("minmax", S(0), {kIn}, {s1}),
        step("maxmin", S(1), {S(0)}, {s1}),
        step("ridge", S(3), {kIn, S(1)}, {0.04f, 0.12f, 0.06f}),
        step("periodic", kTiles, {S(3)}, {f(z.tile), f(z.tile_step), f(z.lag_min), f(z.lag_max), 0.25f, f(z.cell), f(z.ridge_cells)}),
        step("down2", H(0), {S(3)}),
        step("gauss", H(1), {H(0)}, {s2}),
        step("gauss", H(0), {H(1)}, {s2, 1.0f}),
        step("threshold", H(1), {H(0)}, {0.055f}),
        step("tile_seed", H(2), {H(1), kTiles, kMask}, {f(z.tile * z.cell), f(z.tile_step * z.cell)}),
        step("pool_max", B(0), {H(1)}, {f(z.block)}),
        step("pool_max", B(1), {H(2)}, {f(z.block)}),
        step("spread", B(2), {B(1), B(0)}, {z.spread, 16.0f}),
        step("unpool_and", H(2), {H(1), B(2)}, {f(z.block)}),
        step("line_morph", H(0), {H(2)}, {1.0f, s11}),
        step("line_morph", H(1), {H(0)}, {1.0f, s11, 1.0f}),
        step("line_morph", H(0), {H(1)}, {1.0f, s11}),
        step("line_morph", H(1), {H(0)}, {1.0f, s11, 1.0f}),
        step("line_morph", H(0), {H(1)}, {0.0f, s11}),
        step("line_morph", H(1), {H(0)}, {0.0f, s11, 1.0f}),
        step("gauss", H(0), {H(1)}, {s12}),
        step("gauss", H(1), {H(0)}, {s12, 1.0f}),
        step("blend", H(2), {H(1), kMask}, {0.9f}),
    };
}

std::vector<PlanStep> lattice_flattening_plan(const FineStructureSizing& z) {
    return {
        step("down2", H(0), {kIn}),
        step("gauss", H(1), {H(0)}, {z.flatten_radius}),
        step("gauss", H(3), {H(1)}, {z.flatten_radius, 1.0f}),
        step("mix_up", S(2), {kIn, H(3), H(2)}),
    };
}

std::vector<PlanStep> thin_lines_plan(const FineStructureSizing& z, bool lattice) {
    const TextureSlot x = lattice ? S(2) : kIn;
    return {
        step("minmax", S(0), {x}, {z.thin_radius}),
        step("maxmin", S(1), {S(0)}, {z.thin_radius}),
        step("thin_fade", S(3), {x, S(1), kFlow, kThin}, {0.03f}),
        step("line_morph", S(0), {S(3)}, {1.0f, z.thin_join, 1.0f}),
        step("line_morph", S(2), {S(0)}, {0.0f, z.thin_join, 1.0f}),
        step("line_morph", S(0), {S(2)}, {0.0f, z.thin_clean}),
        step("line_morph", S(5), {S(0)}, {1.0f, z.thin_clean}),
        step("thin_join", S(4), {S(3), S(2), S(5)}),
    };
}

Result<void> record_fine_structure(FineStructureStage& stage, gpu::Device& device, const GatedQueue& queue,
                                   gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const gpu::Texture& input,
                                   const FineStructureFrame& frame) {
    if (!stage.state) return {};
    if (!stage.plan.built || stage.plan.lattice != frame.lattice)
        if (auto ok = build_plan(stage, device, frame.lattice); !ok) return ok;
    auto g = carry_history(stage, device, encoder, frame.replay);
    if (!g) return std::unexpected(g.error());
    const FineStructureState& st = *stage.state;
    const Size2 size = working_size(st.width, st.height);
    const bool flow = frame.flow && frame.flow->size() == size;
    std::size_t index = 0;
    for (const PlanGroup& group : stage.plan.groups)
        for (const PlanStep& s : group.steps) {
            ParamWords words;
            std::copy(s.params.begin(), s.params.end(), words.words.begin());
            if (s.entry == "thin_fade") words.words[1] = *g, words.words[2] = flow ? 1.0f : 0.0f;
            if (s.entry == "tile_seed") words.words[2] = *g;
            if (s.entry == "blend") words.words[1] = *g;
            write_params(queue, stage.plan.params[index++], words);
        }
    copy_texture(encoder, input, st.input.texture, size);
    if (flow) copy_texture(encoder, frame.flow->texture, st.flow.texture, size);
    index = 0;
    for (std::size_t gi = 0; gi < stage.plan.groups.size(); ++gi) {
        const PlanGroup& group = stage.plan.groups[gi];
        gpu::ComputePass pass = encoder.begin_compute_pass({.label = group.name, .timestamp_writes = time_stage_pass(timer, group.name)});
        for (const PlanStep& s : group.steps) {
            const gpu::BindGroup& bound = stage.plan.groups_bound[index++];
            if (s.entry == "spread") {
                dispatch_stage_entry(pass, stage.pipelines, s.entry, bound, 1, 1);
            } else if (s.output.kind == SlotKind::Tiles) {
                dispatch_stage_entry(pass, stage.pipelines, s.entry, bound, st.tiles_x, st.tiles_y);
            } else {
                const Size2 out = slot_texture(st, s.output).size();
                dispatch_stage_entry(pass, stage.pipelines, s.entry, bound, groups_of(out.width, 16), groups_of(out.height, 16));
            }
        }
        if (gi + 1 == stage.plan.groups.size()) {
            pass.set_pipeline(stage.pack);
            pass.set_bind_group(0, stage.plan.pack);
            pass.dispatch_workgroups(groups_of(size.width, 16), groups_of(size.height, 16), 1);
        }
        pass.end();
    }
    if (stage.plan.mask_from_half) copy_texture(encoder, st.half[2].texture, st.mask.texture, st.mask.size());
    copy_texture(encoder, st.scratch[4].texture, st.thin.texture, size);
    return {};
}

}  // namespace nuvra::video::pipeline::refine
