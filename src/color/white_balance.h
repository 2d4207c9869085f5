// src/color/white_balance.h: white balance of linear BT.709 light by a temperature and a tint.
// Pure function, any thread.
#pragma once

#include "color/matrices.h"

namespace nuvra::color {

// The 3 x 3 matrix (row-major, on linear BT.709 RGB) that balances white for temperature t and
// tint u, each clamped to -1 ... 1: the identity when both are 0; otherwise a CAT16 chromatic
// adaptation from the light of 153.75154 - 110 t mired, moved off the Planckian locus by 0.025 u
// (Duv in CIE 1960 uv), to the reference light of 153.75154 mired, scaled so that white keeps its
// BT.709 luminance. Positive t warms the picture (it removes a bluer light's cast), positive u
// takes out green.
Mat3 white_balance_matrix(double temperature, double tint);

}  // namespace nuvra::color
