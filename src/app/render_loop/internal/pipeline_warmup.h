// The pipeline warm-up: one background thread "pipeline-warmup" builds a throwaway video pipeline
// for a small picture right after start, so that the driver has compiled every shader before the
// first source needs them. The build itself is the video pipeline's; this starts the thread with
// what the build needs and reports how it went. Render thread starts it; the thread ends by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/thread.h"
#include "gpu/gpu.h"
#include "gpu/queue_gate/queue_gate.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::internal {

// What the thread is handed, by value.
struct WarmupJob {
    std::uint16_t depth_input_size = 0;  // the depth worker's own size, else the active model's
    bool ui_hidden = false;              // copied from the shared state at start
    settings::OutputMode output_mode = settings::OutputMode::Sbs;
};
WarmupJob warmup_job(native::shell::WorkerDepthModel worker_depth_model, std::uint16_t active_model_input_size,
                     bool ui_hidden, settings::OutputMode output_mode);

// Builds the video pipeline for a 64 x 64 picture with the job's inputs on `device` and drops it.
using PipelineWarmupBuild = std::function<void(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                                               gpu::Format surface_format, const WarmupJob& job)>;

// Starts "pipeline-warmup" (2 MiB stack). The build runs inside the validation and out-of-memory
// scopes and logs "pipeline warm-up done" (info) or warns "pipeline warm-up build failed; the
// first source open pays the shader compile". When the thread cannot start: the warning
// "pipeline warm-up thread not started: {error}" and no warm-up. The device must outlive the
// returned thread (its owner joins it before the device goes).
std::optional<NamedThread> start_pipeline_warmup(gpu::Device& device, gpu::queue_gate::GatedQueue queue,
                                                 gpu::Format surface_format, WarmupJob job, PipelineWarmupBuild build);

}  // namespace nuvra::app::render_loop::internal
