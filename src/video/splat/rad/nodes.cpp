// The node arrays of a RAD scene, the level-of-detail cut and the cloud assembly.
#include <algorithm>
#include <bit>
#include <cmath>
#include <queue>

#include "logging/logging.h"
#include "video/splat/rad/parts.h"

namespace nuvra::video::splat::rad {
namespace {

constexpr const char* kTarget = "nuvra::video::splat::rad";
constexpr std::size_t kSlots = 45;

// The child range [start, end) of node p, cut at the node count.
std::pair<std::uint64_t, std::uint64_t> children(const RadNodes& nodes, std::uint64_t p) {
    const std::uint64_t n = nodes.centers.size();
    const std::uint64_t c = nodes.child_counts[p];
    const std::uint64_t s = p < nodes.child_starts.size() ? nodes.child_starts[p] : 0;
    if (c == 0 || s >= n) return {0, 0};
    return {s, std::min(s + c, n)};
}

// A float key as an unsigned number that orders like the float (−0 and +0 alike).
std::uint32_t ordered_key(float k) {
    if (k == 0.0f) k = 0.0f;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(k);
    return k >= 0.0f ? bits | 0x8000'0000u : ~bits;
}

std::uint32_t lod_key(const RadNodes& nodes, std::uint64_t p) {
    const auto& s = nodes.scales[p];
    float k = std::cbrt(std::abs(s[0] * s[1] * s[2])) * nodes.alphas[p];
    if (!std::isfinite(k)) k = 0.0f;
    return ordered_key(k);
}

}  // namespace

RadNodes::RadNodes(bool lod, std::uint64_t reserve) : lod_tree(lod) {
    const auto n = static_cast<std::size_t>(reserve);
    centers.reserve(n);
    scales.reserve(n);
    colours.reserve(n);
    orientations.reserve(n);
    alphas.reserve(n);
    if (lod) {
        child_counts.reserve(n);
        child_starts.reserve(n);
    }
}

void RadNodes::resize(std::uint64_t n) {
    const auto size = static_cast<std::size_t>(n);
    centers.resize(size, {0, 0, 0});
    scales.resize(size, {0, 0, 0});
    orientations.resize(size, {1, 0, 0, 0});
    colours.resize(size, {0.5f, 0.5f, 0.5f});
    alphas.resize(size, 1.0f);
    if (lod_tree) {
        child_counts.resize(size, 0);
        child_starts.resize(size, 0);
    }
}

void RadNodes::store_child_counts(std::uint64_t base, std::span<const std::uint16_t> values) {
    if (child_counts.size() < base + values.size()) child_counts.resize(static_cast<std::size_t>(base + values.size()), 0);
    std::ranges::copy(values, child_counts.begin() + static_cast<std::ptrdiff_t>(base));
}

void RadNodes::store_child_starts(std::uint64_t base, std::span<const std::uint32_t> values) {
    if (child_starts.size() < base + values.size()) child_starts.resize(static_cast<std::size_t>(base + values.size()), 0);
    std::ranges::copy(values, child_starts.begin() + static_cast<std::ptrdiff_t>(base));
}

void RadNodes::store_harmonics(std::string_view column, std::uint64_t base, std::uint64_t count, std::span<const float> values) {
    const std::uint8_t band = column == "sh1" ? 1 : column == "sh2" ? 2 : 3;
    const std::size_t per_node = band == 1 ? 9 : band == 2 ? 15 : 21;
    const std::size_t first = band == 1 ? 0 : band == 2 ? 9 : 24;
    degree = std::max(degree, band);
    if (harmonics.size() < base + count) harmonics.resize(static_cast<std::size_t>(base + count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::vector<float>& slots = harmonics[static_cast<std::size_t>(base + i)];
        if (slots.empty()) slots.assign(kSlots, 0.0f);
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(i * per_node), per_node, slots.begin() + static_cast<std::ptrdiff_t>(first));
    }
}

std::vector<std::uint8_t> cut_rad_lod_tree(const RadNodes& nodes, std::uint64_t budget) {
    const std::uint64_t n = nodes.centers.size();
    std::vector<std::uint8_t> is_child(n, 0), selected(n, 0), expanded(n, 0);
    for (std::uint64_t p = 0; p < n; ++p) {
        const auto [s, e] = children(nodes, p);
        for (std::uint64_t c = s; c < e; ++c) is_child[c] = 1;
    }
    // Max-heap of (ordered key, node index): larger keys first, then larger indices.
    std::priority_queue<std::uint64_t> heap;
    auto offer = [&](std::uint64_t p) {
        if (nodes.child_counts[p] > 0) heap.push(std::uint64_t{lod_key(nodes, p)} << 32 | p);
    };
    std::uint64_t selected_count = 0;
    for (std::uint64_t p = 0; p < n; ++p) {
        if (is_child[p]) continue;
        selected[p] = 1;
        ++selected_count;
        offer(p);
    }
    while (!heap.empty()) {
        const std::uint64_t p = heap.top() & 0xffff'ffffu;
        heap.pop();
        if (selected_count >= budget) break;
        if (expanded[p]) continue;
        expanded[p] = 1;
        const auto [s, e] = children(nodes, p);
        if (s == e) continue;
        const std::uint64_t after = selected_count - 1 + (e - s);
        if (after > budget) continue;
        selected[p] = 0;
        for (std::uint64_t c = s; c < e; ++c) {
            selected[c] = 1;
            offer(c);
        }
        selected_count = after;
    }
    return selected;
}

std::vector<std::uint8_t> choose_rad_nodes(const RadNodes& nodes, std::uint64_t budget) {
    const std::uint64_t n = nodes.centers.size();
    std::vector<std::uint8_t> keep;
    if (!nodes.lod_tree || n == 0 || nodes.child_counts.size() != n) {
        keep.assign(n, 1);
    } else {
        keep.assign(n, 0);
        std::uint64_t leaves = 0;
        for (std::uint64_t p = 0; p < n; ++p)
            if (nodes.child_counts[p] == 0) keep[p] = 1, ++leaves;
        if (leaves > budget) keep = cut_rad_lod_tree(nodes, budget);
    }
    if (nodes.lod_tree)
        NUVRA_LOG_DEBUG(kTarget, "kept {} of {} .rad nodes", std::ranges::count(keep, std::uint8_t{1}), n);
    return keep;
}

SplatCloud assemble_rad_cloud(const RadNodes& nodes, std::span<const std::uint8_t> keep) {
    const std::uint64_t n = nodes.centers.size();
    const std::uint64_t kept = static_cast<std::uint64_t>(std::ranges::count_if(keep, [](std::uint8_t k) { return k != 0; }));
    const unsigned d = nodes.degree;
    const bool with_harmonics = d > 0 && d <= 3 && nodes.harmonics.size() == n;
    SplatCloud cloud;
    cloud.splats.reserve(static_cast<std::size_t>(kept));
    ShHarmonics block;
    block.degree = static_cast<std::uint8_t>(d);
    if (with_harmonics) block.coefficients.reserve(static_cast<std::size_t>(kept * block.stride()));
    for (std::uint64_t p = 0; p < n; ++p) {
        if (!keep[p]) continue;
        Splat s;
        s.rotation = normalised_or_identity(nodes.orientations[p], 1e-6f);
        s.position = nodes.centers[p];
        s.scale = nodes.scales[p];
        for (std::size_t c = 0; c < 3; ++c) s.colour[c] = std::clamp(nodes.colours[p][c], 0.0f, 1.0f);
        s.opacity = std::clamp(nodes.alphas[p], 0.0f, 1.0f);
        cloud.splats.push_back(s);
        if (!with_harmonics) continue;
        const std::vector<float>& slots = nodes.harmonics[p];
        for (std::size_t c = 0; c < 3; ++c) {
            block.coefficients.push_back((nodes.colours[p][c] - 0.5f) / kShC0);
            for (std::size_t j = 0; j + 1 < (d + 1) * (d + 1); ++j) block.coefficients.push_back(slots.empty() ? 0.0f : slots[3 * j + c]);
        }
    }
    if (with_harmonics && block.coefficients.size() == kept * block.stride()) cloud.harmonics = std::move(block);
    return cloud;
}

}  // namespace nuvra::video::splat::rad
