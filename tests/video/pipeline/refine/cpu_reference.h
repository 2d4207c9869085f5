// The refinement stages computed on the CPU the way their shaders compute them, step by step,
// with wide minima and maxima taken texel by texel instead of through the level table: what the
// GPU stages are compared against.
#pragma once

#include <optional>

#include "video/pipeline/refine/internal/edge_inset.h"
#include "video/pipeline/refine/internal/edge_dilation.h"
#include "video/pipeline/refine/internal/fine_structure.h"
#include "video/pipeline/refine/cpu_image.h"

namespace nuvra::video::pipeline::refine::test {

Img ref_resample(const Img& source, int width, int height, V4 multipliers);

// The motion stage's textures from frame to frame.
struct MotionRef {
    std::vector<Img> current, previous, flow;
    Img flow_full, gated;
};
MotionRef make_motion_ref(int width, int height);
void ref_motion_frame(MotionRef& m, const Img& guide, bool have_previous);

// Edge width, one frame: the gate it leaves and the held estimate.
struct EdgeWidthRef {
    Img gate, held;
};
EdgeWidthRef ref_edge_width(const Img& guide, const Img& depth, float radius, float aspect, float dt, float reset,
                            const Img* held, const Img* flow);

// Edge inset, one frame without a held contrast (hold factor 2).
Img ref_edge_inset(const Img& depth, const Img& guide, const EdgeInsetSettings& settings, float aspect);

// Fine structure, one frame from a reset (the last mask and thin result empty): "fine-structure-out".
Img ref_fine_structure(const Img& input, bool lattice, const Img* flow);

// Edge dilation into an 8-bit picture: the plateau (mode 1) or the bare cone.
Img ref_edge_dilation(const Img& input, float radius, std::uint32_t mode, float blur, float aspect, const EdgeDilationPlan& plan);

// The line probe's words over the whole picture at one sample a texel.
std::vector<std::uint32_t> ref_line_probe(const Img& picture, std::uint32_t rows, std::uint32_t columns, bool flag,
                                          std::int32_t value);

}  // namespace nuvra::video::pipeline::refine::test
