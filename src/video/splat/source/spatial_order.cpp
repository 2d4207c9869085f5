#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "fan/fan.h"
#include "video/splat/source/source.h"

namespace nuvra::video::splat::source {
namespace {

using video::splat::kSplatBlockSize;
using video::splat::Splat;

// Orders floats as IEEE total order does (-0 below +0).
std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}

bool finite_position(const Splat& s) {
    return std::isfinite(s.position[0]) && std::isfinite(s.position[1]) && std::isfinite(s.position[2]);
}

std::uint64_t reverse_bits(std::uint64_t value, unsigned bits) {
    std::uint64_t out = 0;
    for (unsigned i = 0; i < bits; ++i) out |= ((value >> i) & 1) << (bits - 1 - i);
    return out;
}

}  // namespace

VisibleSelection select_most_visible(std::span<const Splat> splats, std::uint64_t k) {
    const std::uint64_t n = splats.size();
    VisibleSelection selection;
    selection.keep.assign(static_cast<std::size_t>(n), 0);
    if (k >= n) {
        std::fill(selection.keep.begin(), selection.keep.end(), 1);
        return selection;
    }
    std::vector<float> weights;
    weights.reserve(static_cast<std::size_t>(n));
    for (auto& part : fan::fan_run(n, [&](fan::ItemRange r) { return video::splat::visibility_weights(splats, r); }))
        weights.insert(weights.end(), part.begin(), part.end());
    std::vector<std::int32_t> keys(weights.size());
    std::transform(weights.begin(), weights.end(), keys.begin(), total_order_key);
    std::vector<std::int32_t> scratch = keys;
    std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(k), scratch.end(), std::greater<>());
    const std::int32_t threshold = scratch[k];
    scratch = {};
    std::uint64_t above = 0;
    for (std::int32_t key : keys) above += key > threshold;
    std::uint64_t equal_left = k - above;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] > threshold) {
            selection.keep[i] = 1;
        } else if (keys[i] == threshold && equal_left > 0) {
            selection.keep[i] = 1;
            --equal_left;
        }
    }
    const auto at = std::find(keys.begin(), keys.end(), threshold);
    selection.threshold = weights[static_cast<std::size_t>(at - keys.begin())];
    return selection;
}

std::vector<std::uint64_t> spatial_block_sequence(std::uint64_t count) {
    std::vector<std::uint64_t> sequence;
    if (count == 0) return sequence;
    sequence.push_back(0);
    if (count == 1) return sequence;
    const unsigned bits = static_cast<unsigned>(std::bit_width(count - 1));
    for (std::uint64_t i = 1; i < (std::uint64_t{1} << bits); ++i) {
        const std::uint64_t block = reverse_bits(i, bits);
        if (block < count) sequence.push_back(block);
    }
    return sequence;
}

SplatSpatialIndex build_spatial_order(std::span<const Splat> splats) {
    const std::uint64_t n = splats.size();
    SplatSpatialIndex index;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::array<float, 3> lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    bool any_finite = false;
    for (const Splat& s : splats) {
        if (!finite_position(s)) continue;
        any_finite = true;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], s.position[a]);
            hi[a] = std::max(hi[a], s.position[a]);
        }
    }
    std::vector<std::uint32_t> sorted(static_cast<std::size_t>(n));
    if (!any_finite) {
        for (std::uint32_t i = 0; i < n; ++i) sorted[i] = i;
    } else {
        std::array<float, 3> extent{};
        for (int a = 0; a < 3; ++a) extent[a] = std::max(hi[a] - lo[a], 0.000001f);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keys;
        keys.reserve(static_cast<std::size_t>(n));
        for (auto& part : fan::fan_run(n, [&](fan::ItemRange r) { return video::splat::splat_morton_keys(splats, lo, extent, r); }))
            keys.insert(keys.end(), part.begin(), part.end());
        std::sort(keys.begin(), keys.end());
        for (std::size_t i = 0; i < keys.size(); ++i) sorted[i] = keys[i].second;
    }

    const std::uint64_t whole = n / kSplatBlockSize;
    const std::vector<std::uint64_t> blocks = spatial_block_sequence(whole);
    index.order.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t block : blocks) {
        const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(block * kSplatBlockSize);
        index.order.insert(index.order.end(), first, first + kSplatBlockSize);
    }
    index.order.insert(index.order.end(), sorted.begin() + static_cast<std::ptrdiff_t>(whole * kSplatBlockSize), sorted.end());
    sorted = {};

    index.block_boxes.reserve(static_cast<std::size_t>(whole + (n % kSplatBlockSize != 0)));
    for (auto& part : fan::fan_run(whole, [&](fan::ItemRange r) {
             std::vector<video::splat::SplatBlockBox> boxes;
             for (std::uint64_t b = r.start; b < r.end; ++b)
                 boxes.push_back(video::splat::splat_block_bounds(
                     std::span(index.order).subspan(static_cast<std::size_t>(b * kSplatBlockSize), kSplatBlockSize), splats));
             return boxes;
         }))
        index.block_boxes.insert(index.block_boxes.end(), part.begin(), part.end());
    if (n % kSplatBlockSize != 0)
        index.block_boxes.push_back(
            video::splat::splat_block_bounds(std::span(index.order).subspan(static_cast<std::size_t>(whole * kSplatBlockSize)), splats));
    return index;
}

}  // namespace nuvra::video::splat::source
