#include "depth/depth_range.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace nuvra::depth {
namespace {

constexpr float kTinySpan = 1e-9f;

void smooth_range(DepthRangeState& state, float low, float high) {
    if (!state.is_valid) {
        state = {low, high, true};
        return;
    }
    const float span = std::max(state.hi - state.lo, kTinySpan);
    const float lower = state.lo - span;
    const float upper = state.hi + span;
    if (lower > high || low > upper) {
        state.lo = low;  // a cut: the new range lies wholly outside the widened old one
        state.hi = high;
        return;
    }
    state.lo = 0.98f * state.lo + 0.02f * std::clamp(low, lower, upper);
    state.hi = 0.98f * state.hi + 0.02f * std::min(upper, high);
}

}  // namespace

std::optional<DepthRange> normalize_depth_to_u8(std::span<const float> values, DepthRangeState& state,
                                                std::span<std::uint8_t> bytes) {
    const std::size_t count = std::min(values.size(), bytes.size());
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    std::size_t finite = 0;
    for (const float v : values)
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
            ++finite;
        }
    if (finite == 0) {
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), 0);
        return std::nullopt;
    }
    smooth_range(state, low, high);

    const float span = std::max(state.hi - state.lo, kTinySpan);
    const float top = std::min(high, state.hi + span);
    const float bottom = std::max(low, state.lo - span);
    const float pad = 0.05f * std::max(top - bottom, kTinySpan);
    const float start = bottom - pad;
    const float width = std::max(top - bottom + 2.0f * pad, kTinySpan);

    std::array<std::size_t, 256> bins{};
    for (const float v : values) {
        if (!std::isfinite(v)) continue;
        const float position = (v - start) * 256.0f / width;
        const std::size_t bin = position > 0.0f ? std::min<std::size_t>(static_cast<std::size_t>(position), 255) : 0;
        ++bins[bin];
    }
    const float bin_width = width / 256.0f;
    const auto quantile = [&](double share, float fallback) {
        const double target = share * static_cast<double>(finite);
        double before = 0.0;
        for (std::size_t bin = 0; bin < bins.size(); ++bin) {
            const double in_bin = static_cast<double>(bins[bin]);
            if (before + in_bin >= target) {
                const double within = in_bin > 0.0 ? std::clamp((target - before) / in_bin, 0.0, 1.0) : 0.0;
                return start + static_cast<float>(bin) * bin_width + static_cast<float>(within) * bin_width;
            }
            before += in_bin;
        }
        return fallback;
    };
    const float lo_p = quantile(0.005, start);
    const float hi_p = quantile(0.995, start + width);

    const float scale = std::max(hi_p - lo_p, 1e-6f);
    for (std::size_t i = 0; i < count; ++i) {
        const float v = values[i];
        bytes[i] = std::isfinite(v)
                       ? static_cast<std::uint8_t>(std::floor(std::clamp((v - lo_p) / scale, 0.0f, 1.0f) * 255.0f + 0.5f))
                       : 0;
    }
    return DepthRange{lo_p, hi_p};
}

std::optional<DepthRange> keep_and_normalize_depth(std::vector<float>* keep, DepthRangeState& state,
                                                   std::span<const float> values, std::span<std::uint8_t> bytes) {
    if (keep) keep->assign(values.begin(), values.end());
    return normalize_depth_to_u8(values, state, bytes);
}

}  // namespace nuvra::depth
