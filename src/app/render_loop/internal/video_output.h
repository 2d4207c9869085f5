// The video pipeline as the render loop drives it: the warm-up's throwaway build, the pipeline's
// output kept in line with the window each frame (packing of the output mode, output size,
// surface colour, anaglyph and interleave choices, background and edge blocks), and its frame
// recorded into the composition. Until the opening flow installs sources, the environment switch
// NUVRA_TEST_SOURCE=1 builds a pipeline at start-up and shows the built-in side-by-side test
// picture through it. Render thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "app/render_loop/internal/display_colour.h"
#include "app/render_loop/internal/pipeline_warmup.h"
#include "video/pipeline/pipeline.h"

namespace nuvra::app::render_loop::internal {

struct LoopState;

// The pipeline with what the loop last gave it.
struct VideoOutput {
    std::optional<video::pipeline::VideoPipeline> pipeline;
    video::pipeline::PixelSize source;  // the shown source's picture size
    bool frame_due = false;             // an input changed: the next drawn frame runs the whole pipeline
    std::optional<video::pipeline::OutputColourDescription> colour;
    std::optional<std::array<std::byte, 48>> blocks;  // the background and edge blocks last written
};

// The output mode of the window as it is now (windowed or fullscreen).
settings::OutputMode active_output_mode(const LoopState& loop);

// The warm-up's build: a pipeline for a 64 x 64 picture on the surface's format, its output
// composite recorded once (so that pipeline is made too) and everything dropped.
PipelineWarmupBuild video_pipeline_warmup_build();

// What the window's surface holds, as the pipeline's output colour.
video::pipeline::OutputColourDescription output_colour_of(const SurfaceChoice& choice);

// With NUVRA_TEST_SOURCE=1: the pipeline for the test picture, and the picture uploaded.
void install_test_source(LoopState& loop);

// Per frame, before the composition: the output mode's packing, the surface's size and colour,
// the settings' output choices and the background and edge blocks. Marks the frame's picture
// changed when an input of the pipeline changed.
void keep_video_output(LoopState& loop);

// Records the pipeline's frame into `target`: the whole pipeline when an input changed since the
// last drawn frame, else the output composite alone. False without a pipeline.
bool record_video_frame(VideoOutput& output, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                        gpu::GpuPassTimer* timer = nullptr);

}  // namespace nuvra::app::render_loop::internal
