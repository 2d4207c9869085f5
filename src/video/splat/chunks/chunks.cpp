#include "video/splat/chunks/chunks.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <stdexcept>

#include <fmt/core.h>

#include "core/float16.h"
#include "fan/fan.h"

namespace nuvra::video::splat::chunks {
namespace {

constexpr float kLargestHalf = 65504.0f;  // the largest finite half float
constexpr float kOneEightBitStep = 0.003921569f;  // 1/255 as the nearest 32-bit float

std::int16_t signed_normalised(float q) {
    if (!std::isfinite(q)) return 0;
    const float scaled = std::floor(std::clamp(q, -1.0f, 1.0f) * 32767.0f + 0.5f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

std::uint32_t unsigned_byte(float c) {
    if (std::isnan(c)) return 0;
    return static_cast<std::uint32_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
}

std::uint16_t opacity_half(float opacity) {
    const float capped = std::isnan(opacity) ? kLargestHalf : std::min(opacity, kLargestHalf);
    std::uint16_t bits = float_to_half(capped);
    // A visible splat never drops below one 8-bit step after the conversion.
    if (capped >= kOneEightBitStep && half_to_float(bits) < kOneEightBitStep) ++bits;
    return bits;
}

GpuSplat pack_one(const Splat& s) {
    GpuSplat g;
    g.position = s.position;
    g.opacity = opacity_half(s.opacity);
    for (int i = 0; i < 3; ++i) g.scale[i] = float_to_half_clamped(s.scale[i]);
    auto pair = [](float a, float b) {
        return static_cast<std::uint32_t>(static_cast<std::uint16_t>(signed_normalised(a))) |
               static_cast<std::uint32_t>(static_cast<std::uint16_t>(signed_normalised(b))) << 16;
    };
    g.rotation01 = pair(s.rotation[0], s.rotation[1]);
    g.rotation23 = pair(s.rotation[2], s.rotation[3]);
    g.colour = unsigned_byte(s.colour[0]) | unsigned_byte(s.colour[1]) << 8 | unsigned_byte(s.colour[2]) << 16;
    return g;
}

// IEEE 754 total order of floats as signed integers.
std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}

}  // namespace


std::vector<GpuSplat> pack_splat_payload(std::span<const Splat> splats, std::span<const std::uint32_t> order,
                                         std::size_t start, std::size_t end) {
    if (start > end || end > order.size()) throw std::out_of_range("splat payload range past the draw order");
    std::vector<GpuSplat> records;
    records.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
        if (order[i] >= splats.size()) throw std::out_of_range("draw order names a splat that does not exist");
        records.push_back(pack_one(splats[order[i]]));
    }
    return records;
}

std::vector<GpuSplat> pack_draw_order(std::span<const Splat> splats, std::span<const std::uint32_t> order) {
    auto parts = fan::fan_run(order.size(), [&](fan::ItemRange range) {
        return pack_splat_payload(splats, order, static_cast<std::size_t>(range.start), static_cast<std::size_t>(range.end));
    });
    if (parts.size() == 1) return std::move(parts.front());
    std::vector<GpuSplat> payload;
    payload.reserve(order.size());
    for (const auto& part : parts) payload.insert(payload.end(), part.begin(), part.end());
    return payload;
}

const PshtNode* find_node_by_path(const PshtNode& node, std::string_view path) {
    const PshtNode* current = &node;
    while (true) {
        const auto slash = path.find('/');
        const std::string_view piece = path.substr(0, slash);
        const auto child = std::find_if(current->children.begin(), current->children.end(),
                                        [&](const PshtNode& c) { return c.name == piece; });
        if (child == current->children.end()) return nullptr;
        current = &*child;
        if (slash == std::string_view::npos) return current;
        path.remove_prefix(slash + 1);
    }
}

std::optional<std::span<const std::uint8_t>> column_data(const PointTableIndex& table, std::string_view column) {
    if (!table.children) return std::nullopt;
    std::string name(column);
    const auto alias = std::find_if(table.aliases.begin(), table.aliases.end(), [&](const auto& a) { return a.first == name; });
    if (alias != table.aliases.end()) name = alias->second;  // one step: the replacement is not looked up again
    const auto dot = name.find('.');
    const std::string path = dot == std::string::npos ? name : fmt::format("{}/children/{}", name.substr(0, dot), name.substr(dot + 1));
    const PshtNode* node = find_node_by_path(*table.children, path);
    if (!node) return std::nullopt;
    const PshtNode* data = find_node_by_path(*node, "data");
    if (!data) return std::nullopt;
    return std::span<const std::uint8_t>(data->data);
}

std::pair<float, float> axis_percentile_extent(std::span<const std::array<float, 3>> points, int axis) {
    assert(!points.empty() && axis >= 0 && axis < 3);
    std::vector<float> values(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) values[i] = points[i][static_cast<std::size_t>(axis)];
    const auto before = [](float a, float b) { return total_order_key(a) < total_order_key(b); };
    const std::size_t k = (values.size() - 1) / 20;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end(), before);
    const float low = values[k];
    const std::size_t high_rank = values.size() - 1 - k;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(high_rank), values.end(), before);
    return {low, values[high_rank]};
}

std::string format_opening_timing(const OpeningTimings& t) {
    auto seconds = [](std::chrono::nanoseconds d) {
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
        return static_cast<double>(whole.count()) + static_cast<double>((d - whole).count()) / 1e9;
    };
    const auto total = t.read + t.parse + t.bounds + t.compact + t.order + t.pack;
    return fmt::format("read {:.3f} s, parse {:.3f} s, bounds {:.3f} s, compact {:.3f} s, order {:.3f} s, pack {:.3f} s, "
                       "total {:.3f} s",
                       seconds(t.read), seconds(t.parse), seconds(t.bounds), seconds(t.compact), seconds(t.order),
                       seconds(t.pack), seconds(total));
}

std::string to_string(const GpuCapacityNote& note) {
    if (!note.free_video_memory_bytes) return fmt::format("texture limit {}, video memory unknown", note.texture_limit);
    return fmt::format("texture limit {}, {} MB of video memory free", note.texture_limit,
                       *note.free_video_memory_bytes / 1'000'000);
}

}  // namespace nuvra::video::splat::chunks
