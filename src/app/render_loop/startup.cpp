// Start-up of the render thread, in its fixed order: device, presentation surface, the UI's GPU
// objects with the first frame, then the workers and services.
#include <chrono>

#include "app/controllers/depth_model_settings.h"
#include "app/render_loop/internal/entry_end.h"
#include "app/render_loop/internal/pending_phases.h"
#include "app/render_loop/internal/phases.h"
#include "app/render_loop/internal/update_notice.h"
#include "depth/catalogue/depth_models.h"
#include "launch/launch.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

std::uint32_t chord_of(const settings::HotkeyBinding& binding) {
    return (binding.ctrl ? 1u : 0u) | (binding.shift ? 2u : 0u) | (binding.alt ? 4u : 0u) | (binding.win ? 8u : 0u) |
           (static_cast<std::uint32_t>(binding.key) << 4);
}

// The stored output preferences and hotkeys, mirrored into the shared state for the window side.
// Where save dialogs open, from the settings.
void apply_save_folders(LoopState& loop) {
    const settings::BrowserSettings& browser = loop.settings.browser;
    native::shell::SaveFolderBlock& folders = loop.state.save_folders;
    folders.save_folder = browser.save_folder;
    if (browser.save_folder_fixed) folders.save_folder_fixed.set(std::filesystem::path(*browser.save_folder_fixed));
    if (browser.save_folder_last) folders.save_folder_last.set(std::filesystem::path(*browser.save_folder_last));
}

void apply_output_preferences(LoopState& loop) {
    const settings::SettingsSnapshot& settings = loop.settings;
    native::shell::SharedWindowState& state = loop.state;
    state.output.output_mode = settings.display.output_mode_windowed;
    state.output.fullscreen_output_mode =
        settings.display.output_mode_fullscreen.value_or(settings.display.output_mode_windowed);
    state.output.fullscreen_monitor.set(settings.display.fullscreen_monitor);
    state.hotkeys.overlay_hotkey = chord_of(settings.input.overlay_hotkey);
    state.hotkeys.diagnostics_hotkey = chord_of(settings.input.diagnostics_hotkey);
    loop.shell.reregister_hotkeys();
    if (launch::take_start_fullscreen()) loop.shell.request_fullscreen();
}

void start_settings_writer(LoopState& loop) {
    if (launch::perf_test_adapter()) {
        NUVRA_LOG_INFO(kLogTarget, "performance test on another GPU: settings will not persist this session");
        return;
    }
    loop.settings_writer = settings::start_settings_writer(loop.settings);
}

// The input size of the video depth model at the configured inference resolution: what the first
// flat video will ask the depth stage for.
std::uint16_t video_depth_input_size(const settings::SettingsSnapshot& settings) {
    const auto rows = ::nuvra::depth::catalogue::depth_models();
    const std::size_t row = controllers::apply_depth_model_settings(settings.depth)
                                .video_row.value_or(::nuvra::depth::catalogue::kDefaultDepthModelRow);
    return static_cast<std::uint16_t>(
        ::nuvra::depth::catalogue::pick_depth_resolution(rows[row], settings.depth.inference_resolution));
}

// The video pipeline's warm-up compiles its shaders ahead of the first source.
void start_pipeline_warmup(LoopState& loop) {
    if (!loop.video_pipeline_warmup) loop.video_pipeline_warmup = video_pipeline_warmup_build();
    const WarmupJob job = warmup_job(loop.state.render.worker_depth_model, video_depth_input_size(loop.settings),
                                     loop.state.ui.ui_hidden, loop.state.output.output_mode);
    loop.warmup_thread = start_pipeline_warmup(loop.gpu->device, loop.gpu->queue, loop.gpu->surface_choice.format.format,
                                               job, loop.video_pipeline_warmup);
}

// The frame the window shows at once, before the rest of start-up: the bridge from the boot
// splash. A window that has no picture to give now skips it; the loop's first frame follows.
void present_first_frame(LoopState& loop) {
    GpuSetup& gpu = *loop.gpu;
    gpu::SurfaceFrame frame = gpu.surface.acquire();
    if (frame.status != gpu::SurfaceStatus::Ok && frame.status != gpu::SurfaceStatus::Suboptimal) return;
    auto encoder = gpu.device.create_command_encoder({.label = "boot-splash-bridge-encoder"});
    if (!encoder) return;
    const gpu::RenderPassColorAttachment black[] = {{.view = &frame.view, .clear_value = {0, 0, 0, 1}}};
    encoder->begin_render_pass({.label = "boot-splash-bridge-clear", .color_attachments = black}).end();
    if (loop.ui_gpu) {
        loop.ui_gpu->canvases.clear(*encoder);
        // The logo's picture is the UI core's: until it exists the bridge shows the cleared
        // canvases alone, with the logo's place already written for the start screen.
        write_logo_uniforms(loop.ui_gpu->logo, gpu.queue,
                            start_screen_logo(loop.surface.configured.width, loop.surface.configured.height, 1.0f, 0.0f));
    }
    auto commands = encoder->finish();
    if (!commands) return;
    gpu.queue.submit(std::move(*commands));
    if (gpu.queue.present(gpu.surface, std::move(frame)) == gpu::SurfaceStatus::Lost) return;
    loop.composition.last_present = Clock::now();
    loop.composition.first_presented = true;
    loop.shell.mark_gpu_answered();
    NUVRA_LOG_INFO(kLogTarget, "render loop: first frame presented");
}

}  // namespace

Size2 client_size(const LoopState& loop) {
    const Extent size = loop.state.window.client_size;
    if (loop.state.window.client_size_zero) return {};
    return {size.width, size.height};
}

Result<void> create_device(LoopState& loop) {
    loop.shell.raise_render_priority();
    loop.timer = loop.shell.create_frame_timer();
    auto gpu = create_gpu(loop.shell, loop.state, loop.settings);
    if (!gpu) return std::unexpected(gpu.error());
    loop.gpu = std::move(*gpu);
    return {};
}

Result<void> set_up_presentation(LoopState& loop) {
    pending::open_launch_file(loop);
    Size2 size = client_size(loop);
    if (size.width == 0 || size.height == 0) {
        const auto [width, height] = loop.shell.query_client_size();
        size = {width, height};
    }
    if (auto ready = set_up_surface(*loop.gpu, loop.shell, loop.state, size.width, size.height); !ready) return ready;
    loop.surface.configured = {std::max(size.width, 1u), std::max(size.height, 1u)};
    loop.surface.display_generation = loop.shell.display_generation();
    loop.surface.last_display_check = Clock::now();
    loop.surface.sdr_white_nits = loop.gpu->display_colour.sdr_white;
    loop.surface.peak_nits = loop.gpu->display_colour.peak;
    loop.surface.white_scale = white_scale_for(loop.surface.sdr_white_nits);
    return {};
}

Result<void> set_up_ui_and_first_frame(LoopState& loop) {
    // The commanded values (volume, depth strength) are seeded from settings before the window
    // shows its first picture: keys pressed from then on, while the UI is still being built,
    // change them instead of being overwritten by the seed.
    loop.control.emplace(loop.state, loop.settings);
    loop.launch_has_file = !loop.state.inbox.empty();
    if (loop.launch_has_file) start_pipeline_warmup(loop);
    GpuSetup& gpu = *loop.gpu;
    const SurfaceChoice& choice = gpu.surface_choice;
    auto ui = create_ui_canvas_and_logo(gpu.device, choice.format.format, loop.surface.configured.width,
                                        loop.surface.configured.height, choice.holds_hdr());
    if (ui) loop.ui_gpu = std::move(*ui);
    else NUVRA_LOG_WARN(kLogTarget, "UI canvases not made: {}", ui.error().text());
    present_first_frame(loop);
    build_main_ui(loop);
    pending::build_ui_root_state(loop);
    load_cursor_images(loop);
    if (loop.ui_gpu) {
        const bool backdrop_off = loop.state.render.glass_backdrop_off;
        if (auto made = create_ui_pipelines(*loop.ui_gpu, gpu.device, choice.format.format, choice.white_scale(), backdrop_off); !made)
            NUVRA_LOG_WARN(kLogTarget, "UI pipelines not made: {}", made.error().text());
        else
            write_compositor_white(*loop.ui_gpu->compositor, gpu.queue, choice.white_scale());
    }
    return {};
}

void create_playlist_sorter(LoopState& loop) {
    loop.playlist_sorter.emplace(loop.settings.library.playlist_order, playlist::shuffle_seed(std::chrono::system_clock::now()));
    loop.state.playback.playlist_order = loop.playlist_sorter->mode();
}

Result<void> start_workers(LoopState& loop) {
    if (auto started = start_update_check(loop); !started) return started;
    apply_save_folders(loop);
    apply_output_preferences(loop);
    start_settings_writer(loop);
    pending::build_ui_auxiliary_state(loop);
    load_looks(loop);
    pending::read_key_names(loop);
    pending::start_splat_generator(loop);
    if (auto started = start_depth_worker(loop); !started) return started;
    pending::create_visualizer_globals(loop);
    loop.loop_start = Clock::now();
    start_gamepad_open(loop);
    pending::create_subtitle_picture_encoder(loop);
    create_playlist_sorter(loop);
    pending::put_launch_locator_in_playlist(loop);
    resume_after_relaunch(loop);
    pending::start_headset_thread(loop);
    if (!loop.launch_has_file) start_pipeline_warmup(loop);
    install_test_source(loop);
    return {};
}

}  // namespace nuvra::app::render_loop::internal
