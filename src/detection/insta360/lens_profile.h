// Insta360 lens calibration: one line of underscore-separated numbers describing one to eight
// fisheye lenses (simple circles, or the unified camera model with distortion). Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace nuvra::detection::insta360 {

// The part of the raw sensor frame that the recorded picture shows.
struct WindowCrop {
    std::uint32_t source_width = 0, source_height = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t offset_x = 0, offset_y = 0;
    bool operator==(const WindowCrop&) const = default;
};

struct BrownDistortion {
    std::array<double, 3> k{};
    std::array<double, 2> p{};
    bool operator==(const BrownDistortion&) const = default;
};

struct RadtanProDistortion {
    std::array<double, 13> d{};
    bool operator==(const RadtanProDistortion&) const = default;
};

using LensDistortion = std::variant<BrownDistortion, RadtanProDistortion>;

// Unified camera model: mirror parameter xi, focal lengths and principal point (pixels), the lens
// orientation (radians) and an origin offset.
struct UnifiedLens {
    double xi = 0, fx = 0, fy = 0, cx = 0, cy = 0, yaw = 0, pitch = 0, roll = 0;
    std::array<double, 3> origin{};
    LensDistortion distortion;
    std::uint32_t lens_type = 0;
    bool operator==(const UnifiedLens&) const = default;
};

struct CircleLens {
    float radius = 0;  // image-circle radius in raw-frame pixels, above 0
    bool operator==(const CircleLens&) const = default;
};

using LensProjection = std::variant<CircleLens, UnifiedLens>;

struct FisheyeLens {
    LensProjection projection;
    float center_x = 0, center_y = 0;             // image-circle centre in raw-frame pixels
    float angle_a = 0, angle_b = 0, angle_c = 0;  // orientation
    bool operator==(const FisheyeLens&) const = default;
};

struct FisheyeRig {
    std::vector<FisheyeLens> lenses;  // in the order of the line
    std::uint32_t raw_width = 0;      // raw frame the calibration refers to; never 0
    std::uint32_t raw_height = 0;
    std::uint32_t lens_type = 0;  // camera-defined lens code
    std::optional<WindowCrop> crop;
    bool operator==(const FisheyeRig&) const = default;
};

// Parses a calibration line; nothing when any number, bound or count is wrong (nothing partial).
// Logs one warning for a two-lens unified line whose model mirrors the unprojected lens 0.
std::optional<FisheyeRig> insta360_lens_profile(std::string_view text);

}  // namespace nuvra::detection::insta360
