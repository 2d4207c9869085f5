// Turning a model's float depth output into an 8-bit depth map whose value range follows the
// content slowly from frame to frame. Pure functions over caller-owned state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nuvra::depth {

// The smoothed value range, carried from run to run by its owner (one per depth session).
struct DepthRangeState {
    float lo = 0.0f;
    float hi = 0.0f;
    bool is_valid = false;
};

// The values that map to 0 and 255.
struct DepthRange {
    float lo = 0.0f;
    float hi = 0.0f;
    bool operator==(const DepthRange&) const = default;
};

// Writes min(values, bytes) bytes: the finite values scaled between the 0.5 % and 99.5 % points of
// a 256-bin histogram over the smoothed range, the rest 0. Returns the range used; none (and all
// bytes 0, the state unchanged) when no value is finite.
std::optional<DepthRange> normalize_depth_to_u8(std::span<const float> values, DepthRangeState& state,
                                                std::span<std::uint8_t> bytes);

// The same after replacing `keep`'s content with the values, when a keep buffer is given.
std::optional<DepthRange> keep_and_normalize_depth(std::vector<float>* keep, DepthRangeState& state,
                                                   std::span<const float> values, std::span<std::uint8_t> bytes);

}  // namespace nuvra::depth
