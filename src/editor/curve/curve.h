// The tone curve of the curve operation: four sliders (shadows, darks, lights, highlights) raise
// or lower knots at 0.125, 0.375, 0.625 and 0.875 of a smooth, non-decreasing curve from [0, 1]
// to [0, 1] (monotone piecewise cubic Hermite interpolation). Pure; any thread.
#pragma once

#include "editor/stack/edit_op.h"

namespace nuvra::editor::curve {

// The curve's output at input level x (clamped to [0, 1]), in [0, 1]. Sliders act as clamped to
// [−1, 1]; all zero is the identity.
float build_tone_curve(const stack::CurveParams& params, float x);

}  // namespace nuvra::editor::curve
