// src/color/matrices.h: 3 x 3 colour-space matrices between RGB spaces given by chromaticities,
// and the Dolby Vision cone space to BT.709. Pure functions, double precision, any thread.
#pragma once

#include <array>
#include <optional>

namespace nuvra::color {

// Row-major: m[row][column], applied to column vectors.
using Mat3 = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

struct Chromaticity {
    double x = 0;
    double y = 0;
    bool operator==(const Chromaticity&) const = default;
};

// An RGB space: CIE xy of its red, green and blue primaries and of its white.
struct Primaries {
    Chromaticity red, green, blue, white;
    bool operator==(const Primaries&) const = default;
};

inline constexpr Primaries kBt709{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
inline constexpr Primaries kBt2020{{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {0.3127, 0.3290}};

Mat3 identity();
Mat3 multiply(const Mat3& a, const Mat3& b);
Vec3 multiply(const Mat3& m, const Vec3& v);
Mat3 scaled(const Mat3& m, double factor);
// None when the matrix is singular.
std::optional<Mat3> invert(const Mat3& m);

// Linear RGB of `space` to CIE XYZ (Y of the white = 1); none for degenerate chromaticities.
std::optional<Mat3> rgb_to_xyz(const Primaries& space);

// XYZ under white `from_white` to XYZ under `to_white` (Bradford chromatic adaptation); none
// when a white has y = 0 or its cone response is 0.
std::optional<Mat3> bradford_adaptation(Chromaticity from_white, Chromaticity to_white);

// Linear RGB of `from` to linear RGB of `to`: to's XYZ-to-RGB x (Bradford adaptation from
// from's white to to's white, only when the whites differ) x from's RGB-to-XYZ.
// None when any step has no matrix.
std::optional<Mat3> primaries_conversion_matrix(const Primaries& from, const Primaries& to);

// The Dolby Vision cone (LMS) space to linear BT.709 through the stream's cross-talk matrix X:
// (BT.2020 -> BT.709) x L^-1 x X with L = Hunt-Pointer-Estevez x (BT.2020 -> XYZ). L is fixed,
// so a result always exists; X itself is only multiplied, never inverted.
Mat3 cone_to_bt709_matrix(const Mat3& cross_talk);

}  // namespace nuvra::color
