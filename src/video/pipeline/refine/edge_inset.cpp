// The edge inset stage: builder, sizes and checks, textures and buffers, the held contrast, the
// step list and its recording.
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "logging/logging.h"
#include "video/pipeline/refine/internal/edge_inset.h"
#include "video/pipeline/refine/shaders/edge_inset.h"

namespace nuvra::video::pipeline::refine {
namespace {

constexpr std::string_view kEntries[] = {
    "half_widths", "row_sums", "table_min", "table_max", "table_ga_max_r_min", "table_r_max_g_min", "table_r_min_b_min",
    "line_tensor", "tensor_x", "tensor_y", "line_gate", "gate_grow", "gate_x", "gate_y", "inset_erode", "erode_next",
    "open_next", "inset_width", "seed", "zone_x", "zone_amount", "inset_spread", "close_dilate", "contrast_down",
    "contrast_reach", "contrast_x", "contrast_y", "inset_combine"};
constexpr std::uint32_t kMostTableLevels = 5;

std::uint32_t saturated_floor(float x) {
    const double v = std::floor(std::max(static_cast<double>(x), 0.0));
    return v >= 4294967295.0 || std::isnan(v) ? 4294967295u : static_cast<std::uint32_t>(v);
}

std::uint32_t saturated_ceil(double x) {
    const double v = std::ceil(std::max(x, 0.0));
    return v >= 4294967295.0 || std::isnan(v) ? 4294967295u : static_cast<std::uint32_t>(v);
}

bool contrast_on(const EdgeInsetSettings& s) { return s.edge_contrast > 0; }

// One step: entry, four inputs (null: the dummy), output, uniform slot.
struct Row {
    std::string_view entry;
    std::array<const gpu::TextureView*, 4> inputs;
    const StageTexture* output;
    std::uint32_t slot;
};

struct StepViews {
    const gpu::TextureView* depth = nullptr;
    const gpu::TextureView* guide = nullptr;
    const gpu::TextureView* held = nullptr;  // the held contrast, when held
    const gpu::TextureView* flow = nullptr;
};

std::vector<Row> step_rows(const EdgeInsetTextures& t, const StepViews& v, const EdgeInsetSizes& z,
                           const EdgeInsetSettings& settings) {
    const gpu::TextureView* M = v.depth;
    const std::uint32_t lr = table_levels_for(z.radius + 1), l2r = table_levels_for(2 * z.radius + 1);
    const std::uint32_t l2 = z.small_levels, l2_wide = std::max(z.small_levels, 2u);
    const bool contrast = contrast_on(settings);
    std::vector<Row> rows = {
        {"half_widths", {}, &t.out, 0},
        {"row_sums", {M}, &t.out, 0},
        {"line_tensor", {v.guide}, &t.a, 0},
        {"tensor_x", {&t.a.view}, &t.b, 0},
        {"tensor_y", {&t.b.view}, &t.a, 0},
        {"table_max", {M}, &t.out, lr},
        {"line_gate", {M, &t.a.view}, &t.b, 0},
        {"table_max", {&t.b.view}, &t.out, l2r},
        {"gate_grow", {&t.b.view}, &t.a, 0},
        {"gate_x", {&t.a.view}, &t.b, 0},
        {"gate_y", {&t.b.view}, &t.gate, 0},
    };
    if (contrast) {
        const std::uint32_t lc = table_levels_for(z.radius / 4 * settings.edge_contrast_reach + 1);
        rows.push_back({"contrast_down", {&t.gate.view, M}, &t.contrast_a, 0});
        rows.push_back({"table_r_max_g_min", {&t.contrast_a.view}, &t.contrast_c, lc});
        rows.push_back({"contrast_reach", {&t.contrast_a.view}, &t.contrast_b, 0});
        rows.push_back({"contrast_x", {&t.contrast_b.view}, &t.contrast_c, 0});
        rows.push_back({"contrast_y", {&t.contrast_c.view, v.held, v.flow}, &t.contrast_b, 0});
    }
    const std::vector<Row> tail = {
        {"table_min", {M}, &t.out, lr},
        {"inset_erode", {M, &t.gate.view}, &t.eroded, 0},
        {"erode_next", {M}, &t.next, 0},
        {"table_max", {&t.next.view}, &t.out, lr},
        {"open_next", {&t.next.view, M, &t.eroded.view}, &t.out, 0},
        {"table_max", {&t.eroded.view}, &t.out, lr},
        {"inset_width", {M, &t.eroded.view, &t.out.view, &t.next.view}, &t.a, 0},
        {"table_ga_max_r_min", {&t.a.view}, &t.out, l2_wide},
        {"seed", {&t.a.view}, &t.b, 0},
        {"zone_x", {&t.b.view}, &t.a, 0},
        {"zone_amount", {&t.a.view, M, &t.eroded.view}, &t.b, 0},
        {"table_max", {&t.b.view}, &t.out, l2},
        {"inset_spread", {&t.b.view}, &t.a, 0},
        {"table_max", {&t.a.view}, &t.out, l2},
        {"close_dilate", {&t.a.view}, &t.b, 0},
        {"table_r_min_b_min", {&t.b.view}, &t.out, l2},
        {"inset_combine", {M, &t.b.view, nullptr, contrast ? &t.contrast_b.view : nullptr}, &t.out, 0},
    };
    rows.insert(rows.end(), tail.begin(), tail.end());
    return rows;
}

std::pair<std::uint32_t, std::uint32_t> dispatch_size(std::string_view entry, const StageTexture& output,
                                                      const EdgeInsetSizes& z, Size2 working) {
    const Size2 size = output.size();
    if (entry == "row_sums") return {working.height, 1};
    if (entry == "half_widths") return {groups_of(z.widths_count, 256), 1};
    if (entry.starts_with("table_")) return {groups_of(size.width, 256), size.height};
    return {groups_of(size.width, 16), groups_of(size.height, 16)};
}

// Whether the sizes fit the passes and the device; logs the first refusal once.
bool sizes_fit(EdgeInsetState& s, const gpu::Device& device, const EdgeInsetSizes& z, Size2 working) {
    const std::uint64_t limit = std::min(device.limits().max_storage_buffer_binding_size, device.limits().max_buffer_size);
    std::string refusal;
    if (z.table_levels > kMostTableLevels) {
        refusal = fmt::format("edge inset skipped: a {:.1f}-texel radius needs a table of {} words a texel, the passes build at most {}",
                              z.radius, z.table_levels, kMostTableLevels);
    } else if (std::max(z.table_bytes, z.sums_bytes) > limit) {
        refusal = fmt::format(
            "edge inset skipped: a {}x{} map at a {:.1f}-texel radius needs {} bytes of table and {} of row sums, the device binds {}",
            working.width, working.height, z.radius, z.table_bytes, z.sums_bytes, limit);
    }
    if (refusal.empty()) return true;
    if (!s.warned) {
        s.warned = true;
        NUVRA_LOG_WARN(kLogTarget, "{}", refusal);
    }
    return false;
}

Result<EdgeInsetTextures> make_textures(gpu::Device& device, Size2 working, Size2 quarter, const EdgeInsetSizes& z) {
    EdgeInsetTextures t;
    struct Spec {
        StageTexture EdgeInsetTextures::*field;
        std::string_view label;
        Size2 size;
    };
    const Spec specs[] = {
        {&EdgeInsetTextures::eroded, "edge-inset-eroded", working}, {&EdgeInsetTextures::a, "edge-inset-a", working},
        {&EdgeInsetTextures::b, "edge-inset-b", working},           {&EdgeInsetTextures::out, "edge-inset-out", working},
        {&EdgeInsetTextures::gate, "edge-inset-gate", working},     {&EdgeInsetTextures::next, "edge-inset-next", working},
        {&EdgeInsetTextures::contrast_a, "edge-inset-contrast-a", quarter},
        {&EdgeInsetTextures::contrast_b, "edge-inset-contrast-b", quarter},
        {&EdgeInsetTextures::contrast_c, "edge-inset-contrast-c", quarter},
    };
    for (const Spec& spec : specs) {
        auto texture = make_stage_texture(device, spec.label, spec.size);
        if (!texture) return std::unexpected(texture.error());
        t.*spec.field = std::move(*texture);
    }
    auto buffer = [&](std::string_view label, std::uint64_t bytes) {
        return device.create_buffer({.label = label, .size = std::max<std::uint64_t>(bytes, 4), .usage = gpu::BufferUsage::Storage});
    };
    auto table = buffer("edge-inset-table", z.table_bytes);
    auto sums = buffer("edge-inset-sums", z.sums_bytes);
    auto widths = buffer("edge-inset-widths", std::uint64_t{z.widths_count} * 4);
    if (!table) return std::unexpected(table.error());
    if (!sums) return std::unexpected(sums.error());
    if (!widths) return std::unexpected(widths.error());
    t.table = std::move(*table), t.sums = std::move(*sums), t.widths = std::move(*widths);
    t.table_levels = z.table_levels;
    t.small_levels = std::max(z.small_levels, 2u);
    t.widths_count = z.widths_count;
    return t;
}

// The held contrast and its hold factor (2: not held).
Result<float> hold_contrast(EdgeInsetState& s, gpu::Device& device, gpu::CommandEncoder& encoder, const EdgeInsetFrame& f,
                            Size2 quarter) {
    const bool held = f.flow && contrast_on(f.settings) && f.settings.edge_contrast_hold;
    if (!held) {
        release_edge_inset_held(s);
        return 2.0f;
    }
    if (!s.held || s.held->held.size() != quarter) {
        auto a = make_stage_texture(device, "edge-inset-held", quarter);
        auto b = make_stage_texture(device, "edge-inset-held-before", quarter);
        if (!a) return std::unexpected(a.error());
        if (!b) return std::unexpected(b.error());
        s.held = EdgeInsetHeld{std::move(*a), std::move(*b)};
        s.held_valid = s.held_before_valid = false;
        s.reset_pending = true;
    }
    bool reset = false;
    if (f.replay == RefinementReplay::Repeat) {
        if (s.held_before_valid) copy_texture(encoder, s.held->before.texture, s.held->held.texture, quarter);
        s.stamp = s.saved_stamp;
        s.held_valid = s.held_before_valid;
        reset = !s.held_before_valid || s.reset_pending;
    } else {
        if (s.held_valid) copy_texture(encoder, s.held->held.texture, s.held->before.texture, quarter);
        s.saved_stamp = s.stamp;
        s.held_before_valid = s.held_valid;
        reset = f.replay == RefinementReplay::Restart || !s.held_valid;
        s.reset_pending = reset;
    }
    const float dt = stage_time_step(f.stamp, s.stamp);
    s.stamp = f.stamp;
    s.held_valid = true;
    return reset ? 2.0f : 1.0f - std::exp(-dt / 0.2f);
}

Result<void> ensure_groups(EdgeInsetState& s, gpu::Device& device, const std::vector<Row>& rows) {
    const EdgeInsetTextures& t = *s.textures;
    const gpu::TextureView* d = &s.dummy.view;
    std::vector<StepKey> keys;
    for (const Row& row : rows) {
        StepKey key{.output = row.output->id(), .slot = row.slot};
        for (std::size_t i = 0; i < 4; ++i) key.inputs[i] = (row.inputs[i] ? row.inputs[i] : d)->texture_id();
        keys.push_back(key);
    }
    if (s.cache.matches(keys)) return {};
    s.cache.clear();
    const gpu::Buffer* storage[] = {&t.table, &t.sums, &t.widths};
    for (const Row& row : rows) {
        std::array<const gpu::TextureView*, 4> inputs{};
        for (std::size_t i = 0; i < 4; ++i) inputs[i] = row.inputs[i] ? row.inputs[i] : d;
        auto group = stage_bind_group(device, "edge-inset", s.layout, inputs, row.output->view, s.pool.buffers[row.slot], storage);
        if (!group) return std::unexpected(group.error());
        s.cache.groups.push_back(std::move(*group));
    }
    s.cache.keys = std::move(keys);
    return {};
}

}  // namespace

std::uint32_t table_levels_for(float x) {
    const std::uint64_t v = 2 * std::uint64_t{saturated_floor(x)} + 1;
    const std::uint32_t bits = static_cast<std::uint32_t>(std::bit_width(v));
    return (bits + 1) / 2;
}

EdgeInsetSizes edge_inset_sizes(std::uint32_t width, std::uint32_t height, float aspect, const EdgeInsetSettings& settings) {
    const Size2 w = working_size(width, height);
    EdgeInsetSizes z;
    z.radius = settings.edge_width_percent * 0.01f * static_cast<float>(width);
    const float m = contrast_on(settings) ? std::max(settings.edge_contrast_reach / 4, 2.0f) : 2.0f;
    z.big_radius = std::max(z.radius * m, 2.0f);
    z.table_levels = table_levels_for(z.big_radius + 1);
    z.small_levels = table_levels_for(0.5f * z.radius + 1);
    z.widest = saturated_floor(z.big_radius);
    z.rows = saturated_ceil((static_cast<double>(z.widest) + 1) * aspect);
    z.widths_count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>((std::uint64_t{z.rows} + 1) * (std::uint64_t{z.widest} + 3), 4294967295u));
    const std::uint64_t texels = std::uint64_t{w.width} * w.height;
    z.table_bytes = texels * (z.table_levels + std::max(z.small_levels, 2u)) * 4;
    z.sums_bytes = texels * 8;
    return z;
}

std::array<float, 20> edge_inset_block(const EdgeInsetSizes& z, std::uint32_t level, const EdgeInsetSettings& s, float hold,
                                       float aspect, std::uint32_t level_capacity) {
    return {z.radius,
            aspect,
            0.04f,
            2.0f,
            0.75f,
            0.5f,
            0.5f,
            static_cast<float>(level),
            s.edge_inset,
            0.5f,
            12.0f,
            2.0f,
            2.0f,
            s.edge_contrast,
            s.edge_contrast_reach,
            hold,
            static_cast<float>(level_capacity),
            static_cast<float>(z.rows) + 1,
            z.radius,
            static_cast<float>(z.widest) + 2};
}

std::vector<std::string_view> edge_inset_step_entries(bool contrast) {
    EdgeInsetTextures t;
    const EdgeInsetSizes z;
    std::vector<std::string_view> entries;
    for (const Row& row : step_rows(t, {}, z, {.edge_contrast = contrast ? 1.0f : 0.0f})) entries.push_back(row.entry);
    return entries;
}

Result<EdgeInsetState> build_edge_inset_pipelines(gpu::Device& device) {
    EdgeInsetState s;
    auto layout = stage_bind_group_layout(device, "edge-inset", 3);
    if (!layout) return std::unexpected(layout.error());
    s.layout = std::move(*layout);
    auto pipelines = build_stage_pipelines(device, "edge-inset", s.layout, shaders::edge_inset(), kEntries);
    if (!pipelines) return std::unexpected(pipelines.error());
    s.pipelines = std::move(*pipelines);
    auto dummy = make_dummy_texture(device, "edge-inset-dummy");
    if (!dummy) return std::unexpected(dummy.error());
    s.dummy = std::move(*dummy);
    return s;
}

void release_edge_inset_held(EdgeInsetState& s) {
    s.held.reset();
    s.held_valid = s.held_before_valid = s.reset_pending = false;
    s.stamp = s.saved_stamp = FrameStamp::none();
}

void release_edge_inset(EdgeInsetState& s) {
    release_edge_inset_held(s);
    s.textures.reset();
    s.cache.clear();
}

Result<bool> record_edge_inset(EdgeInsetState& s, gpu::Device& device, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                               gpu::GpuPassTimer* timer, const EdgeInsetFrame& f) {
    const Size2 working = working_size(f.width, f.height), quarter = quarter_size(f.width, f.height);
    const EdgeInsetSizes z = edge_inset_sizes(f.width, f.height, f.aspect, f.settings);
    if (!sizes_fit(s, device, z, working)) {
        release_edge_inset_held(s);
        return false;
    }
    const bool remake = !s.textures || s.textures->out.size() != working || s.textures->table_levels < z.table_levels ||
                        s.textures->small_levels < std::max(z.small_levels, 2u) || s.textures->widths_count < z.widths_count;
    if (remake) {
        auto textures = make_textures(device, working, quarter, z);
        if (!textures) return std::unexpected(textures.error());
        s.textures = std::move(*textures);
        s.cache.clear();
    }
    auto hold = hold_contrast(s, device, encoder, f, quarter);
    if (!hold) return std::unexpected(hold.error());
    const EdgeInsetTextures& t = *s.textures;
    if (auto ok = s.pool.grow_to(device, z.table_levels + 1); !ok) return std::unexpected(ok.error());
    for (std::uint32_t n = 0; n <= z.table_levels; ++n) {
        const auto block = edge_inset_block(z, n, f.settings, *hold, f.aspect, t.table_levels);
        queue.write_buffer(s.pool.buffers[n], 0, std::as_bytes(std::span(block)));
    }
    const StepViews views{.depth = f.depth, .guide = f.guide, .held = s.held ? &s.held->held.view : nullptr,
                          .flow = f.flow ? &f.flow->view : nullptr};
    const std::vector<Row> rows = step_rows(t, views, z, f.settings);
    if (auto ok = ensure_groups(s, device, rows); !ok) return std::unexpected(ok.error());
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "edge-inset", .timestamp_writes = time_stage_pass(timer, "edge-inset")});
    for (std::size_t i = 0; i < std::min(rows.size(), s.cache.groups.size()); ++i) {
        const auto [x, y] = dispatch_size(rows[i].entry, *rows[i].output, z, working);
        dispatch_stage_entry(pass, s.pipelines, rows[i].entry, s.cache.groups[i], x, y);
    }
    pass.end();
    if (contrast_on(f.settings) && s.held) copy_texture(encoder, t.contrast_b.texture, s.held->held.texture, quarter);
    return true;
}

}  // namespace nuvra::video::pipeline::refine
