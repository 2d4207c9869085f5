#include "app/render_loop/internal/pipeline_warmup.h"

#include "gpu/error_scope.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

}  // namespace

WarmupJob warmup_job(native::shell::WorkerDepthModel worker_depth_model, std::uint16_t active_model_input_size,
                     bool ui_hidden, settings::OutputMode output_mode) {
    return {.depth_input_size = worker_depth_model != native::shell::WorkerDepthModel{} ? worker_depth_model.input_size
                                                                                        : active_model_input_size,
            .ui_hidden = ui_hidden,
            .output_mode = output_mode};
}

std::optional<NamedThread> start_pipeline_warmup(gpu::Device& device, gpu::queue_gate::GatedQueue queue,
                                                 gpu::Format surface_format, WarmupJob job, PipelineWarmupBuild build) {
    auto body = [&device, queue = std::move(queue), surface_format, job, build = std::move(build)] {
        // A validation error is not a program fault here: the first source builds again anyway.
        auto capture = std::make_shared<gpu::ErrorCapture>();
        gpu::run_in_error_scope(device, capture, [&] { build(device, queue, surface_format, job); });
        const gpu::ErrorCapture::Caught caught = capture->take();
        if (!caught.out_of_memory && !caught.validation) NUVRA_LOG_INFO(kLogTarget, "pipeline warm-up done");
        else NUVRA_LOG_WARN(kLogTarget, "pipeline warm-up build failed; the first source open pays the shader compile");
    };
    auto thread = NamedThread::start("pipeline-warmup", std::move(body), {.stack_bytes = kDefaultStackBytes});
    if (!thread) {
        NUVRA_LOG_WARN(kLogTarget, "pipeline warm-up thread not started: {}", thread.error().text());
        return std::nullopt;
    }
    return std::move(*thread);
}

}  // namespace nuvra::app::render_loop::internal
