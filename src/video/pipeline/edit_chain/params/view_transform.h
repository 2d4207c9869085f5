// How a corrected eye picture samples its source picture: the eye view transform that folds the
// crop and straightening, half of the stereo alignment, the convergence shift and the depth
// balance into twelve numbers, the eye's turns and mirror on top of it, and the point maps both
// ways. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "editor/stack/edit_params.h"

namespace nuvra::video::pipeline::edit_chain {

using editor::stack::EditParams;
using Point2 = std::array<float, 2>;
using Mat3d = std::array<std::array<double, 3>, 3>;

// Maps a point (x, y) of the corrected eye picture (0 to 1 across, y down) to the source point
// shown there: xs = x + k0 + kx x + ky y + kxy x y; s = xs - 0.5, t = y - 0.5;
// q = 1 + px s + py t; u = (tx + a s + b t) / q + 0.5, v = (ty + c s + d t) / q + 0.5.
struct EyeTransform {
    std::array<float, 4> linear{1, 0, 0, 1};  // a, b, c, d
    std::array<float, 4> offset{};            // tx, ty, px, py
    std::array<float, 4> balance{};           // k0, kx, ky, kxy
    bool operator==(const EyeTransform&) const = default;

    // The twelve values in this order, as the GPU passes read them (48 bytes).
    std::array<float, 12> values() const;
    // As a 3 x 3 homography (a, b, tx / c, d, ty / px, py, 1) followed by the four balance terms.
    std::array<float, 13> flattened() const;
};

// The eye transform with the two aspects a picture transform carries: the aspect of the corrected
// picture (width over height) and that aspect with the crop's shape folded in.
struct PictureTransform {
    EyeTransform eye;
    float aspect = 1;
    float cropped_aspect = 1;
};

// The principal square root of a 3 x 3 matrix (Denman-Beavers, at most 40 steps), the matrix
// first divided by its last element; not scaled back.
Mat3d matrix_sqrt3(const Mat3d& m);

// The homography from picture-centred output coordinates to picture-centred source coordinates of
// one eye (last element 1, eight values h0..h7 row-major): convergence, rotation, perspective
// and half of the alignment, for a picture of aspect `picture_aspect`.
std::array<float, 8> eye_homography(const EditParams& params, bool left, float picture_aspect);

// The eye's transform for an output picture of `aspect` (width over height of the corrected,
// cropped eye picture; callers pass it at least 1e-4).
EyeTransform eye_view_transform(const EditParams& params, bool left, float aspect);

// The eye transform followed by the eye's turns and mirror from `orient` (the left pair for the
// left eye), and the eye's mirror flag.
struct OrientedTransform {
    EyeTransform transform;
    bool mirror = false;
};
OrientedTransform brush_view_transform(const EditParams& params, bool left, float aspect);

// The forward map: the source point shown at corrected point `p` (denominator guarded at 1e-6).
Point2 warp_point(const EyeTransform& t, Point2 p);
// Its inverse: the corrected point that shows source point `p` (determinant guard 1e-12,
// divide guards 1e-6).
Point2 unwarp_point(const EyeTransform& t, Point2 p);
// The derivative of the map from source to corrected coordinates at source point `p`, row-major
// (the inverse of the forward map's derivative at the corrected point; determinant guard 1e-12).
std::array<float, 4> mask_point_transform(const EyeTransform& t, Point2 p);

// The lead eye's transform of a neutral block at `scale` (at least 1e-4), the scale twice.
PictureTransform neutral_picture_transform(float scale);
// The lead eye's transform of `params` for the picture aspect `aspect` (at least 1e-4), with the
// cropped aspect aspect x crop height / crop width.
PictureTransform region_picture_transform(const EditParams& params, float aspect);

}  // namespace nuvra::video::pipeline::edit_chain
