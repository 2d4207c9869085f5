// The presenter's start-up and teardown: device, presentation surface, the UI's GPU objects with
// the bridge frame from the boot splash, the pipeline warm-up; at the end every GPU object in its
// order.
#include "app/render_loop/presenter/presenter.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::presenter {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

}  // namespace

Result<void> create_device(Presenter& presenter, native::shell::Win32Shell& shell, native::shell::SharedWindowState& state,
                           control::SettingsInForce& settings) {
    shell.raise_render_priority();
    presenter.timer = shell.create_frame_timer();
    auto gpu = create_gpu(shell, state, settings);
    if (!gpu) return std::unexpected(gpu.error());
    presenter.gpu = std::move(*gpu);
    return {};
}

Result<void> set_up_presentation(Presenter& presenter, native::shell::Win32Shell& shell,
                                 native::shell::SharedWindowState& state) {
    Size2 size = client_size(state);
    if (size.width == 0 || size.height == 0) {
        const auto [width, height] = shell.query_client_size();
        size = {width, height};
    }
    if (auto ready = set_up_surface(*presenter.gpu, shell, state, size.width, size.height); !ready) return ready;
    SurfaceState& surface = presenter.surface;
    surface.configured = {std::max(size.width, 1u), std::max(size.height, 1u)};
    surface.display_generation = shell.display_generation();
    surface.last_display_check = Clock::now();
    surface.sdr_white_nits = presenter.gpu->display_colour.sdr_white;
    surface.peak_nits = presenter.gpu->display_colour.peak;
    surface.white_scale = white_scale_for(surface.sdr_white_nits);
    return {};
}

void create_ui_canvases(Presenter& presenter) {
    GpuSetup& gpu = *presenter.gpu;
    const SurfaceChoice& choice = gpu.surface_choice;
    auto ui = create_ui_canvas_and_logo(gpu.device, choice.format.format, presenter.surface.configured.width,
                                        presenter.surface.configured.height, choice.holds_hdr());
    if (ui) presenter.ui_gpu = std::move(*ui);
    else NUVRA_LOG_WARN(kLogTarget, "UI canvases not made: {}", ui.error().text());
}

void present_first_frame(Presenter& presenter, native::shell::Win32Shell& shell) {
    GpuSetup& gpu = *presenter.gpu;
    gpu::SurfaceFrame frame = gpu.surface.acquire();
    if (frame.status != gpu::SurfaceStatus::Ok && frame.status != gpu::SurfaceStatus::Suboptimal) return;
    auto encoder = gpu.device.create_command_encoder({.label = "boot-splash-bridge-encoder"});
    if (!encoder) return;
    const gpu::RenderPassColorAttachment black[] = {{.view = &frame.view, .clear_value = {0, 0, 0, 1}}};
    encoder->begin_render_pass({.label = "boot-splash-bridge-clear", .color_attachments = black}).end();
    if (presenter.ui_gpu) {
        presenter.ui_gpu->canvases.clear(*encoder);
        // The logo's picture is the UI core's: until it exists the bridge shows the cleared
        // canvases alone, with the logo's place already written for the start screen.
        const Size2 size = presenter.surface.configured;
        write_logo_uniforms(presenter.ui_gpu->logo, gpu.queue, start_screen_logo(size.width, size.height, 1.0f, 0.0f));
    }
    auto commands = encoder->finish();
    if (!commands) return;
    gpu.queue.submit(std::move(*commands));
    if (gpu.queue.present(gpu.surface, std::move(frame)) == gpu::SurfaceStatus::Lost) return;
    presenter.composition.last_present = Clock::now();
    presenter.composition.first_presented = true;
    shell.mark_gpu_answered();
    NUVRA_LOG_INFO(kLogTarget, "render loop: first frame presented");
}

void create_ui_compositor(Presenter& presenter, const native::shell::SharedWindowState& state) {
    if (!presenter.ui_gpu) return;
    GpuSetup& gpu = *presenter.gpu;
    const SurfaceChoice& choice = gpu.surface_choice;
    const bool backdrop_off = state.render.glass_backdrop_off;
    if (auto made = create_ui_pipelines(*presenter.ui_gpu, gpu.device, choice.format.format, choice.white_scale(), backdrop_off);
        !made)
        NUVRA_LOG_WARN(kLogTarget, "UI pipelines not made: {}", made.error().text());
    else
        write_compositor_white(*presenter.ui_gpu->compositor, gpu.queue, choice.white_scale());
}

void start_pipeline_warmup(Presenter& presenter, const native::shell::SharedWindowState& state,
                           std::uint16_t depth_input_size) {
    if (!presenter.video_pipeline_warmup) presenter.video_pipeline_warmup = video_pipeline_warmup_build();
    const WarmupJob job = warmup_job(state.render.worker_depth_model, depth_input_size, state.ui.ui_hidden,
                                     state.output.output_mode);
    GpuSetup& gpu = *presenter.gpu;
    presenter.warmup_thread = start_pipeline_warmup(gpu.device, gpu.queue, gpu.surface_choice.format.format, job,
                                                    presenter.video_pipeline_warmup);
}

void drop_gpu_objects(Presenter& presenter) {
    presenter.warmup_thread.reset();  // its build uses the device
    presenter.video = {};
    presenter.shown_picture.reset();
    presenter.veil = {};
    presenter.ui_gpu.reset();
    presenter.gpu.reset();  // surface, then device, then instance
}

}  // namespace nuvra::app::render_loop::presenter
