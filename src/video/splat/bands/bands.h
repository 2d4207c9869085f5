// src/video/splat/bands/bands.h: turns a cloud's spherical-harmonic block with a rotation of its
// scene. Each band's rotation matrix is fitted numerically from the real basis sampled at 64 fixed
// directions (no closed-form Wigner matrices), then applied to every per-channel run of every
// primitive in parallel chunks. Pure functions; any thread; the caller owns the block.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat {

// A row-major 3 × 3 rotation, m[0] = R[0][0], m[1] = R[0][1], ..., the same rotation the caller
// applies to the primitives.
using Rotation3 = std::array<double, 9>;

// The (2l + 1) × (2l + 1) matrix of one band, row-major.
using BandMatrix = std::vector<double>;

// Appends the matrix that rotates band `band` (1 to 3) by `rotation` to `bands`.
void rotate_sh_bands(const Rotation3& rotation, unsigned band, std::vector<BandMatrix>& bands);

// Rotates every whole run of `run_length` coefficients (one channel of one primitive, (d + 1)²
// long) in `chunk` by the band matrices 1 ... bands.size(); degree-0 coefficients stay, and a run
// cut short at the chunk's end is left as it is.
void apply_sh_bands(std::span<const BandMatrix> bands, std::size_t run_length, std::span<float> chunk);

// Rotates the whole block in place, on the fan-out for large blocks. The result does not depend
// on the chunking.
void rotate_harmonics(ShHarmonics& harmonics, const Rotation3& rotation);

// The real basis Y_0 ... Y_15 of a unit direction, in the coefficient order of the block.
std::array<double, 16> sh_basis(double x, double y, double z);

}  // namespace nuvra::video::splat
