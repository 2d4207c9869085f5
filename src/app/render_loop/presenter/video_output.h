// The video pipeline as the render loop drives it: the warm-up's throwaway build, the pipeline's
// output kept in line with the window each frame (packing of the output mode, output size,
// surface colour, anaglyph and interleave choices, background and edge blocks), and its frame
// recorded into the composition. Until the opening flow installs sources, the environment switch
// NUVRA_TEST_SOURCE=1 builds a pipeline at start-up and shows the built-in side-by-side test
// picture through it. Render thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

#include "app/render_loop/presenter/display_colour.h"
#include "app/render_loop/presenter/pipeline_warmup.h"
#include "native/shell/shared_window_state.h"
#include "video/pipeline/pipeline.h"

namespace nuvra::app::render_loop::presenter {

// The pipeline with what the loop last gave it.
struct VideoOutput {
    std::optional<video::pipeline::VideoPipeline> pipeline;
    video::pipeline::PixelSize source;  // the shown source's picture size
    bool frame_due = false;             // an input changed: the next drawn frame runs the whole pipeline
    bool first_picture_due = false;     // a new source's first picture is in the pipeline, not yet presented
    std::optional<std::chrono::steady_clock::time_point> first_picture_presented;  // when it was, until taken
    std::optional<video::pipeline::OutputColourDescription> colour;
    std::optional<std::array<std::byte, 48>> blocks;  // the background and edge blocks last written
};

// The output mode the picture is drawn for now: the window's (windowed or fullscreen), with the
// fallbacks of the outputs that were left or refused.
settings::OutputMode active_output_mode(const native::shell::SharedWindowState& state);

// The warm-up's build: a pipeline for a 64 x 64 picture on the surface's format, its output
// composite recorded once (so that pipeline is made too) and everything dropped.
PipelineWarmupBuild video_pipeline_warmup_build();

// What the window's surface holds, as the pipeline's output colour.
video::pipeline::OutputColourDescription output_colour_of(const SurfaceChoice& choice);

// Records the pipeline's frame into `target`: the whole pipeline when an input changed since the
// last drawn frame, else the output composite alone. False without a pipeline.
bool record_video_frame(VideoOutput& output, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                        gpu::GpuPassTimer* timer = nullptr);

}  // namespace nuvra::app::render_loop::presenter
