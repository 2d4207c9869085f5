// Picture geometry and colour-space helpers of the video sources. Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace nuvra::video {

struct DisplaySize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const DisplaySize&) const = default;
};

// The display size of a picture with sample aspect num:den (both non-zero): unchanged when a side
// is 0 or the terms are equal; when den >= num the height becomes height x den / num, else the
// width becomes width x num / den, rounded up and capped at 4,294,967,295.
DisplaySize display_size_for_aspect(std::uint32_t sar_num, std::uint32_t sar_den, std::uint32_t width,
                                    std::uint32_t height);

// CIE xy chromaticities of red, green, blue and white.
struct Primaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};

using Matrix3 = std::array<double, 9>;  // row-major

// The matrix from linear RGB in `source` primaries to linear RGB in `destination` primaries:
// destination XYZ→RGB × (Bradford adaptation when the whites differ) × source RGB→XYZ; none
// when a step cannot be formed (degenerate primaries).
std::optional<Matrix3> primaries_conversion_matrix(const Primaries& source, const Primaries& destination);

}  // namespace nuvra::video
