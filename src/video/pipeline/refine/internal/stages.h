// Every refinement stage's objects and histories, kept in the RefinementState: the map resampler
// (made on first use), motion, edge width, edge inset, fine structure, the two stabilisers and
// the line-correction texture set. Private to src/video/pipeline/refine and its tests.
#pragma once

#include "video/pipeline/refine/internal/edge_dilation.h"
#include "video/pipeline/refine/internal/edge_inset.h"
#include "video/pipeline/refine/internal/edge_width.h"
#include "video/pipeline/refine/internal/fine_structure.h"
#include "video/pipeline/refine/internal/line_correction.h"
#include "video/pipeline/refine/internal/map_resample.h"
#include "video/pipeline/refine/internal/map_upscale.h"
#include "video/pipeline/refine/internal/motion.h"
#include "video/pipeline/refine/internal/temporal.h"

namespace nuvra::video::pipeline::refine {

// The textures the pipeline's line-correction passes work on, kept at W' x H'.
struct LineCorrectionSet {
    Size2 size;
    StageTexture edges_off;  // "line-correction-edges-off", Rgba8Unorm: the map stabilised on its own
    StageTexture a, b, c, held, previous;  // "line-correction-a", "-b", "-c", "-held", "-previous"
    gpu::Buffer splat;       // "line-correction-splat", W' x H' x 8 bytes
    bool held_state = false;      // "-held" holds a correction
    bool previous_state = false;  // "-previous" holds the last frame's
    bool used = false;            // marked for this frame
};

// The passes after the stable depth, built on their first use.
struct PostStages {
    EdgeDilationStage first, second;
    LineCorrectionStage line;
    std::optional<StageTexture> dilated;  // "line-correction-dilated"
    std::optional<StageTexture> wide;     // "edge-width-wide"
    std::optional<StageTexture> narrow;   // "edge-width-narrow"
    std::vector<std::array<float, 4>> pieces;  // the segments cut for the last run
};

struct Stages {
    std::optional<MapResampler> resampler;
    MotionStage motion;
    EdgeWidthState edge_width;
    EdgeInsetState edge_inset;
    FineStructureStage fine;
    std::shared_ptr<const TemporalPipelines> temporal_pipelines;
    TemporalStage temporal;
    std::optional<TemporalStage> line_temporal;
    std::optional<LineCorrectionSet> line_set;
    bool inset_produced = false;  // "edge-inset-out" holds this frame's result
    std::optional<MapUpscaler> upscaler;
    std::optional<PostStages> post;
    LineCorrection settings_line = LineCorrection::Off;  // the mode the line-correction passes run
};

Result<LineCorrectionSet> make_line_correction_set(gpu::Device& device, Size2 size);

}  // namespace nuvra::video::pipeline::refine
