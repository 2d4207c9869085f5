// The depth warp as triangle meshes: each eye's 5 x 5 displacement grid made from the warp's
// parameters and link mode, its Catmull-Rom sampler, and the mesh of cells whose corners carry the
// displaced and the plain position in the corrected picture. Pure functions; any thread.
#pragma once

#include <array>
#include <vector>

#include "editor/stack/edit_op.h"
#include "video/pipeline/edit_chain/params/depth_grids.h"

namespace nuvra::video::pipeline::edit_chain {

using editor::stack::WarpParams;

// Displaced x, y, then plain x, y, all 0 to 1 across the picture (16 bytes as uploaded).
struct WarpVertex {
    float x = 0, y = 0, u = 0, v = 0;
};

// One eye's grid: 25 (dx, dy) pairs row by row, the border points zero.
using EyeWarpGrid = std::array<Point2, 25>;
EyeWarpGrid eye_warp_grid(const WarpParams& warp, bool left);

// The grid's displacement at grid coordinates (0 to 4 on each axis), separable Catmull-Rom.
Point2 sample_warp_grid(const EyeWarpGrid& grid, float gx, float gy);

// Whether an assist point moves anything: radius above 0 and a shift other than (0, 0) (a NaN
// component counts as moving).
bool assist_is_active(const settings::AssistPoint& assist);

// columns x rows x 6 vertices, cells row by row from the top, each cell's two triangles as
// top-left, top-right, bottom-left, top-right, bottom-right, bottom-left. Assists act only with
// a disparity grid, on content whose disparity is near that of their anchor.
std::vector<WarpVertex> build_warp_mesh(const WarpParams& warp, const DisparityGrid* grid, bool left, float aspect,
                                        unsigned columns, unsigned rows);

// Equal modes and all 80 numbers equal as floats (a NaN is never equal).
bool warp_params_eq(const WarpParams& a, const WarpParams& b);

}  // namespace nuvra::video::pipeline::edit_chain
