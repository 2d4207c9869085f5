// The whole effect of an edit stack folded into one flat block for the edit chain and for the
// editor's own maths (view transforms, crop fitting, look thumbnails), with the change keys the
// chain compares. Plain values; pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "editor/stack/edit_op.h"

namespace nuvra::editor::stack {

inline constexpr std::size_t kMostLocalSlots = 8;

struct EditParams {
    bool swap_eyes = false;   // parity of the enabled swap-eyes rows
    std::uint8_t hdr = 2;     // 0 off, 1 on, 2 unset
    LightParams light;
    ColorParams color;
    CurveParams curve;
    HslParams hsl;
    GradeParams grade;
    DetailsParams details;
    VignetteParams vignette;
    GrainParams grain;
    LensParams lens;
    RelightParams relight;
    AlignParams align;
    float convergence = 0;
    DepthBalanceParams depth_balance;
    WindowParams stereo_window;
    ColorMatchParams color_match;  // clamped as clamp_color_match does
    DepthShapeParams depth_shape;
    GeometryParams geometry;
    OrientParams orient;
    WarpParams warp;
    std::array<LocalAdjustment, kMostLocalSlots> local{};  // slots at or above local_count are not read
    std::uint64_t local_count = 0;
    std::uint64_t heal_key = 0;   // 0: no heal strokes
    std::uint64_t depth_key = 0;  // 0: no painted depth

    // edit_params_eq: every member equal (floats as floats, so a NaN is never equal).
    bool operator==(const EditParams&) const = default;
};

// Starts from the neutral block and lets the last enabled row of each kind win.
EditParams compile_edit_stack(std::span<const EditEntry> entries);

// Each value clamped (vignette −1..1, matrix diagonal 0.5..2, off-diagonal −0.3..0.3, offset
// −0.5..0.5); a non-finite value becomes its neutral one.
ColorMatchParams clamp_color_match(const ColorMatchParams& match);

// FNV-1a 64 over each stroke's size, feather, mode, offset, point count and points; 0 for no
// strokes, never 0 otherwise.
std::uint64_t heal_strokes_key(std::span<const heal::HealStroke> strokes);

// SipHash-1-3 (zero key) over the swap byte, the orient bytes, the align values, the geometry's
// rotation, perspective and crop, the depth-balance values and (edit_geometry_key only) the
// convergence shift: keys that change when the picture's stereo geometry does.
std::uint64_t edit_geometry_key(const EditParams& params);
std::uint64_t hash_edit_geometry(const EditParams& params);

}  // namespace nuvra::editor::stack
