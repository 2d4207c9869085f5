#include "app/render_loop/view/depth_choice.h"

#include <algorithm>
#include <cmath>

namespace nuvra::app::render_loop::view {
namespace {

namespace cat = depth::catalogue;

constexpr std::uint64_t kOverridePresent = 1ull << 63;
constexpr std::size_t kBelmaraFp32Row = 11;

bool present(std::uint64_t packed) { return (packed & kOverridePresent) != 0; }
std::size_t override_row(std::uint64_t packed) { return static_cast<std::size_t>((packed >> 32) & 0xFF); }
std::uint32_t override_size(std::uint64_t packed) { return static_cast<std::uint32_t>(packed); }

// The positions along one axis of length `length`.
std::vector<std::uint32_t> tile_positions(std::uint32_t length, std::uint32_t side, std::uint32_t density) {
    if (side >= length) return {0};
    const double step = 0.75 * side;
    const auto n = static_cast<std::uint32_t>(std::ceil((length - side) / step));
    const std::uint64_t span = (length - side) / density;
    std::vector<std::uint32_t> positions;
    for (std::uint32_t i = 0; i <= n; ++i) positions.push_back(static_cast<std::uint32_t>(density * (span * i / n)));
    return positions;
}

}  // namespace

std::uint64_t pack_depth_override(std::size_t row, std::uint32_t size) {
    return kOverridePresent | (static_cast<std::uint64_t>(row & 0xFF) << 32) | size;
}

std::size_t depth_model_index(std::uint64_t choice, bool fp32_only) {
    const auto rows = cat::depth_models();
    const std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>(choice, cat::kLastDepthModelRow));
    if (fp32_only) return rows[c].precision == cat::ModelPrecision::Fp32 ? c : kBelmaraFp32Row;
    if (rows[c].id == rows[kBelmaraFp32Row].id) {
        // The maker's FP32 row runs only while FP32 is required; otherwise its sibling does.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].family == rows[c].family && rows[i].id != rows[kBelmaraFp32Row].id) return i;
    }
    return c;
}

DepthChoice active_depth_model(const DepthChoiceInputs& in, const cat::MemoryNeed& need) {
    std::uint64_t chosen = in.depth_model;
    if (present(in.export_depth_override)) chosen = override_row(in.export_depth_override);
    else if (present(in.perf_test_depth_override)) chosen = override_row(in.perf_test_depth_override);
    else if (in.sphere_view && in.sphere_depth_model != 255) chosen = in.sphere_depth_model;
    else if (in.source_is_still && in.stills_depth_model != 255) chosen = in.stills_depth_model;
    const std::size_t row = depth_model_index(chosen, in.fp32_models_only);

    std::uint32_t requested = in.inference_resolution;
    if (present(in.export_depth_override)) requested = override_size(in.export_depth_override);
    else if (present(in.perf_test_depth_override)) requested = override_size(in.perf_test_depth_override);
    else if (in.source_is_still) requested = in.stills_inference_resolution;

    const cat::DepthMemoryBudget budget{
        .bytes = in.gpu_memory_budget ? std::optional(in.gpu_memory_budget) : std::nullopt, .need = need};
    return {row, cat::pick_depth_resolution(cat::depth_models()[row], requested, budget)};
}

DepthChoice running_depth_model(const DepthChoiceInputs& in, const cat::MemoryNeed& need) {
    if (in.worker_depth_model != native::shell::WorkerDepthModel{})
        return {std::min<std::size_t>(in.worker_depth_model.row, cat::kLastDepthModelRow), in.worker_depth_model.input_size};
    return active_depth_model(in, need);
}

DepthEncodeParams external_depth_encode_params(const DepthChoiceInputs& in, std::uint64_t generation,
                                               std::uint64_t timestamp, const cat::MemoryNeed& need) {
    const DepthChoice choice = running_depth_model(in, need);
    const cat::DepthModelEntry& row = cat::depth_models()[choice.row];
    return {.generation = generation, .timestamp = timestamp, .size = choice.size, .mean = row.mean, .std = row.std};
}

bool depth_stage_wanted(std::uint32_t request, std::optional<std::uint64_t> source_kind, const DepthStageInputs& in,
                        bool depth_needed_now) {
    if (source_kind && (*source_kind == 4 || *source_kind == 7 || *source_kind == 8)) return false;
    if (in.depth_hold != 0) return false;
    const std::uint32_t view_kind = request & 0xFF;
    const bool gate_skipped = !in.depth_toggle && in.mode_kind >= 2 && in.mode_kind <= 6 && in.depth_always;
    if (in.view_gate && !gate_skipped && !(view_kind != 2 && (request & (1u << 8)))) return false;
    if (depth_needed_now) return true;
    if (!in.depth_toggle || in.depth_veto || view_kind == 2) return false;
    const bool decoded = in.stored_mode.has_value();
    const std::uint8_t kind = decoded ? in.stored_mode->first : 0, sub = decoded ? in.stored_mode->second : 0;
    if (decoded && kind == 9 && sub != 2) {
        if (sub % 2 == 1) return true;
    } else if (in.output_kind == 1) {
        return true;
    }
    if (in.depth_amount > 0) {
        const std::uint8_t index = in.mode_index > 7 ? 0 : in.mode_index;
        const std::uint8_t d = decoded && kind == 8 ? sub : index;
        if (d != 7 || in.mode7_depth) return true;
    }
    return in.depth_always || (request & 1u) || (request & (1u << 16));
}

bool depth_for_viewport(const ViewportFacts& pipeline) {
    if (!pipeline.active) return false;
    if (pipeline.region_mode != 1) return true;
    if (pipeline.single_region_active ||
        std::any_of(pipeline.region_active.begin(), pipeline.region_active.end(), [](bool on) { return on; }))
        return true;
    return !settings::made_from_depth(pipeline.view_mode);
}

std::vector<FineDepthTile> plan_fine_depth_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t edge,
                                                 std::uint32_t density) {
    if (edge == 0) return {};
    density = std::max<std::uint32_t>(density, 1);
    if (density * 1.25 >= static_cast<double>(std::max(width, height)) / edge) return {};
    std::uint32_t side = std::min({width, height, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                                      static_cast<std::uint64_t>(edge) * density, UINT32_MAX))});
    side -= side % density;
    if (side == 0) return {};
    std::vector<FineDepthTile> tiles;
    for (std::uint32_t y : tile_positions(height, side, density))
        for (std::uint32_t x : tile_positions(width, side, density)) tiles.push_back({x, y, side});
    if (tiles.size() > 1) {
        const auto distance = [&](const FineDepthTile& t) {
            const double dx = 2.0 * t.x + side - width, dy = 2.0 * t.y + side - height;
            return dx * dx + dy * dy;
        };
        std::stable_sort(tiles.begin(), tiles.end(),
                         [&](const FineDepthTile& a, const FineDepthTile& b) { return distance(a) < distance(b); });
    }
    return tiles;
}

native::shell::AmbientColour ambient_colour_of(std::array<float, 3> rgb, std::uint8_t fast_samples) {
    native::shell::AmbientColour colour{.fast_samples = static_cast<std::uint8_t>(fast_samples & 0x7F), .present = true};
    for (std::size_t i = 0; i < 3; ++i) {
        const float channel = std::isnan(rgb[i]) ? 0.0f : std::clamp(rgb[i], 0.0f, 1.0f);
        colour.rgb[i] = static_cast<std::uint16_t>(std::lround(channel * 65535.0f));
    }
    return colour;
}

std::optional<std::array<float, 3>> rgb_of(const native::shell::AmbientColour& colour) {
    if (!colour.present) return std::nullopt;
    std::array<float, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i) rgb[i] = static_cast<float>(colour.rgb[i]) / 65535.0f;
    return rgb;
}

void follow_ambient_colour(std::atomic<native::shell::AmbientColour>& colour, std::array<float, 3> rgb, bool fast) {
    const native::shell::AmbientColour old_colour = colour.load();
    const auto old = rgb_of(old_colour);
    if (!old) {
        colour.store(ambient_colour_of(rgb, 0));
        return;
    }
    const std::uint8_t counter = old_colour.fast_samples;
    const float factor = !fast && counter < 2 ? 0.04f : 0.3f;
    std::array<float, 3> smoothed{};
    for (std::size_t i = 0; i < 3; ++i) smoothed[i] = (*old)[i] + (rgb[i] - (*old)[i]) * factor;
    const std::uint8_t next_counter = fast ? 6 : counter > 0 ? counter - 1 : 0;
    colour.store(ambient_colour_of(smoothed, next_counter));
}

}  // namespace nuvra::app::render_loop::view
