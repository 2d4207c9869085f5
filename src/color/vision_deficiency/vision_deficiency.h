// src/color/vision_deficiency/vision_deficiency.h: colour LUTs that help viewers with a
// dichromatic colour-vision deficiency. Each pushes colours along a direction the dichromat still
// sees, by an amount proportional to what the dichromat loses; the strength is searched so that
// at least half of a set of test colour pairs stay distinguishable for the simulated dichromat.
// Depends on color. Pure functions (double precision), any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "color/matrices.h"

namespace nuvra::color::vision_deficiency {

// The missing cone; its value is the index of that cone in LMS.
enum class ColorVisionKind : std::uint8_t { Protan = 0, Deutan = 1, Tritan = 2 };

// "Protan", "Deutan", "Tritan".
std::string_view color_vision_kind_name(ColorVisionKind kind);

// Linear BT.709 RGB to LMS (rows L, M, S).
inline constexpr Mat3 kConeMatrix{{{0.178824041258, 0.4351609057, 0.04119349692},
                                   {0.034556423182, 0.27155382458, 0.03867130836},
                                   {0.000299565576, 0.0018430896, 0.01467086136}}};

// The dichromat's view through the projection plane with `normal` (in LMS) for missing cone k:
// T^-1 P T, where P rebuilds cone k from the other two so that the colour lies on the plane.
Mat3 dichromat_projection_matrix(const Mat3& cone, const Mat3& cone_inverse, const Vec3& normal, int k);

// How a dichromat of `kind` sees linear colours: one matrix (protan, deutan), or one of two
// half-plane matrices chosen by the side of the separating plane (tritan).
struct DichromatSimulation {
    Mat3 first = identity();
    Mat3 second = identity();  // tritan only
    Vec3 separation{};         // tritan: first matrix when separation . c >= 0
    bool is_two_planes = false;
    Vec3 apply(const Vec3& linear) const;
};
DichromatSimulation dichromat_simulation(ColorVisionKind kind);

struct ColorVisionLut {
    std::uint32_t size = 0;     // N: N x N x N texels
    std::vector<float> texels;  // RGBA, red fastest, then green, then blue; sRGB-encoded values
};

// The 65-cubed correction LUT for `kind`, computed afresh on every call.
ColorVisionLut color_vision_lut(ColorVisionKind kind);

}  // namespace nuvra::color::vision_deficiency
