// The fine-structure stage's resources: pipelines, sizing, per-size textures, before-copies.
#include <cmath>

#include "video/pipeline/refine/internal/fine_structure.h"
#include "video/pipeline/refine/shaders/fine_structure.h"
#include "video/pipeline/refine/shaders/fine_structure_pack.h"

namespace nuvra::video::pipeline::refine {
namespace {

constexpr std::string_view kEntries[] = {"thin_fade", "thin_join", "minmax", "maxmin", "pool_max", "spread",
                                         "unpool_and", "ridge", "periodic", "gauss", "threshold", "tile_seed",
                                         "line_morph", "blend", "down2", "mix_up"};

// Nearest, halves away from zero, as unsigned: negatives and NaN give 0, large values saturate.
std::uint32_t to_unsigned(float v) {
    const double r = std::round(static_cast<double>(v));
    if (!(r > 0)) return 0;
    return r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
}

std::uint32_t tile_count(std::uint32_t side, const FineStructureSizing& z) {
    const std::uint32_t cells = side / std::max(z.cell, 1u);
    if (cells < z.tile || z.tile_step == 0) return 0;
    return (cells - z.tile) / z.tile_step + 1;
}

Result<void> build_pack(FineStructureStage& stage, gpu::Device& device) {
    using gpu::BindingType;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .type = BindingType::SampledTexture, .sample_type = gpu::TextureSampleType::UnfilterableFloat},
        {.binding = 1, .type = BindingType::StorageTexture, .storage_format = gpu::Format::Rgba8Unorm},
    };
    auto layout = device.create_bind_group_layout({.label = "fine-structure-pack", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    stage.pack_layout = std::move(*layout);
    auto module = device.create_shader_module({.label = "fine-structure-pack", .entries = shaders::fine_structure_pack().entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&stage.pack_layout};
    auto pipeline_layout = device.create_pipeline_layout({.label = "fine-structure-pack", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    auto pipeline = device.create_compute_pipeline(
        {.label = "fine-structure-pack", .layout = &*pipeline_layout, .module = &*module, .entry_point = "main"});
    if (!pipeline) return std::unexpected(pipeline.error());
    stage.pack = std::move(*pipeline);
    return {};
}

Result<FineStructureState> make_state(gpu::Device& device, const GatedQueue& queue, std::uint32_t w, std::uint32_t h,
                                      gpu::Format format) {
    const FineStructureSizing z = fine_structure_sizing(w, h);
    FineStructureState s{.width = w, .height = h, .input_format = format, .tiles_x = tile_count(w, z), .tiles_y = tile_count(h, z)};
    const Size2 full = working_size(w, h);
    const std::uint32_t hx = (w + 1) / 2, hy = (h + 1) / 2;
    const Size2 half{std::max(hx, 1u), std::max(hy, 1u)};
    const Size2 blocks{std::max((hx + z.block - 1) / z.block, 1u), std::max((hy + z.block - 1) / z.block, 1u)};
    const Size2 tiles{std::max(s.tiles_x, 1u), std::max(s.tiles_y, 1u)};
    auto make = [&](StageTexture& into, std::string_view label, Size2 size) -> Result<void> {
        auto texture = make_stage_texture(device, label, size);
        if (!texture) return std::unexpected(texture.error());
        into = std::move(*texture);
        return {};
    };
    auto input = make_stage_texture(device, "fine-structure-input", full, format, gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled);
    if (!input) return std::unexpected(input.error());
    s.input = std::move(*input);
    for (auto& t : s.scratch)
        if (auto ok = make(t, "fine-structure-scratch", full); !ok) return std::unexpected(ok.error());
    for (auto& t : s.half)
        if (auto ok = make(t, "fine-structure-half", half); !ok) return std::unexpected(ok.error());
    for (auto& t : s.blocks)
        if (auto ok = make(t, "fine-structure-blocks", blocks); !ok) return std::unexpected(ok.error());
    const std::pair<StageTexture*, std::pair<std::string_view, Size2>> rest[] = {
        {&s.tiles, {"fine-structure-tiles", tiles}}, {&s.mask, {"fine-structure-mask", half}},
        {&s.flow, {"fine-structure-flow", full}},    {&s.thin, {"fine-structure-thin", full}}};
    for (const auto& [texture, spec] : rest)
        if (auto ok = make(*texture, spec.first, spec.second); !ok) return std::unexpected(ok.error());
    auto out = make_stage_texture(device, "fine-structure-out", full, gpu::Format::Rgba8Unorm,
                                  gpu::TextureUsage::CopySrc | gpu::TextureUsage::Sampled | gpu::TextureUsage::Storage);
    if (!out) return std::unexpected(out.error());
    s.out = std::move(*out);
    // A map too small for one tile dispatches no "periodic" workgroup: its tiles read as none.
    const std::vector<std::byte> zeros(std::size_t{tiles.width} * tiles.height * 8);
    queue.write_texture({.texture = &s.tiles.texture}, zeros, {.bytes_per_row = tiles.width * 8}, {tiles.width, tiles.height, 1});
    return s;
}

}  // namespace

FineStructureSizing fine_structure_sizing(std::uint32_t w, std::uint32_t h) {
    const float s = std::sqrt(static_cast<float>(w) * static_cast<float>(h)) / 518.0f;
    FineStructureSizing z;
    z.opening_radius = std::max(std::round(2 * s), 1.0f);
    z.smooth_radius = 10 * s;
    z.cell = (s < 1.5f || std::isnan(s)) ? 1 : std::max(to_unsigned(s), 1u);
    const float cell = static_cast<float>(z.cell);
    z.tile = std::clamp(to_unsigned(64 * s / cell), 16u, 64u);
    z.tile_step = z.tile / 2;
    z.lag_min = std::max(to_unsigned(4 * s / cell), 2u);
    z.lag_max = std::min(to_unsigned(24 * s / cell), z.tile_step - 1);
    z.ridge_cells = to_unsigned(14 / cell);
    const std::uint32_t longer_half = (std::max(w, h) + 1) / 2;
    z.block = std::max(std::max(to_unsigned(4 * s), 1u), (longer_half + 127) / 128);
    z.spread = 4.0f;
    z.morph_length = std::max(std::round(12 * s), 1.0f);
    z.mask_radius = 4 * s;
    z.flatten_radius = 6 * s;
    z.thin_radius = std::max(1.5f * s, 1.5f);
    z.thin_join = std::max(std::round(6 * s), 1.0f);
    z.thin_clean = std::max(std::round(2 * s), 1.0f);
    return z;
}

Result<FineStructureStage> build_fine_structure_pipelines(gpu::Device& device) {
    FineStructureStage stage;
    auto layout = stage_bind_group_layout(device, "fine-structure", 0);
    if (!layout) return std::unexpected(layout.error());
    stage.layout = std::move(*layout);
    auto pipelines = build_stage_pipelines(device, "fine-structure", stage.layout, shaders::fine_structure(), kEntries);
    if (!pipelines) return std::unexpected(pipelines.error());
    stage.pipelines = std::move(*pipelines);
    if (auto ok = build_pack(stage, device); !ok) return std::unexpected(ok.error());
    auto dummy = make_dummy_texture(device, "fine-structure-dummy");
    if (!dummy) return std::unexpected(dummy.error());
    stage.dummy = std::move(*dummy);
    return stage;
}

Result<void> ensure_fine_structure_state(FineStructureStage& stage, gpu::Device& device, const GatedQueue& queue,
                                         std::uint32_t width, std::uint32_t height, gpu::Format input_format) {
    if (stage.state && stage.state->width == width && stage.state->height == height && stage.state->input_format == input_format)
        return {};
    auto state = make_state(device, queue, width, height, input_format);
    if (!state) return std::unexpected(state.error());
    stage.state = std::move(*state);
    stage.before.reset();
    stage.plan = {};
    stage.reset = true;
    stage.replay_record.reset();
    return {};
}

Result<std::pair<StageTexture, StageTexture>> make_fine_structure_before_pair(gpu::Device& device, const FineStructureState& state) {
    auto mask = make_stage_texture(device, "fine-structure-before", state.mask.size());
    auto thin = make_stage_texture(device, "fine-structure-before", state.thin.size());
    if (!mask) return std::unexpected(mask.error());
    if (!thin) return std::unexpected(thin.error());
    return std::pair{std::move(*mask), std::move(*thin)};
}

}  // namespace nuvra::video::pipeline::refine
