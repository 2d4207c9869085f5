// The teardown after the loop, in its fixed order: what the user may still lose is saved while
// the device and the workers still exist, the settings writer is drained and joined, and then
// every subsystem is dropped, the GPU objects last.
#include "app/render_loop/internal/media.h"
#include "app/render_loop/internal/pending_phases.h"
#include "app/render_loop/internal/phases.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

// The settings in force (with what the player commands changed, sent or not yet) and the window's
// last windowed placement when it is known; the writer writes only the keys that changed.
settings::SettingsSnapshot settings_at_close(const LoopState& loop) {
    const native::shell::WindowBlock& window = loop.state.window;
    settings::SettingsSnapshot updated = loop.control ? loop.control->settings() : loop.settings;
    if (!window.window_placement_known) return updated;
    auto& placement = updated.interface;
    const Point position = window.window_position;
    const Extent extent = window.window_extent;
    placement.window_x = position.x;
    placement.window_y = position.y;
    placement.window_w = static_cast<std::int32_t>(extent.width);
    placement.window_h = static_cast<std::int32_t>(extent.height);
    placement.window_maximized = window.window_maximized;
    return updated;
}

void drain_settings_writer(LoopState& loop) {
    NUVRA_LOG_DEBUG(kLogTarget, "render thread: draining + joining settings writer");
    if (loop.settings_writer) {
        loop.settings_writer->send(settings_at_close(loop));
        loop.settings_writer->stop();
        loop.settings_writer.reset();
    }
    NUVRA_LOG_DEBUG(kLogTarget, "render thread: settings writer done");
}

void drop_gpu_objects(LoopState& loop) {
    loop.warmup_thread.reset();  // its build uses the device
    loop.video = {};
    loop.shown_picture.reset();
    loop.veil = {};
    loop.ui_gpu.reset();
    loop.gpu.reset();  // surface, then device, then instance
}

}  // namespace

void tear_down(LoopState& loop) {
    pending::stop_headset_thread(loop);
    NUVRA_LOG_INFO(kLogTarget, "render thread: main loop exited, tearing down");
    close_editor_session(loop);  // the program's exit is a store moment of the open photo
    pending::queue_changed_audio_output(loop);
    drain_settings_writer(loop);
    stop_depth_worker(loop);
    NUVRA_LOG_DEBUG(kLogTarget, "render thread: settings/depth done; dropping subsystems (decoder/audio/thumbnailer/leia/xr/pipeline) next");
    drop_media(loop);
    pending::drop_media_subsystems(loop);
    end_display_outputs(loop);
    drop_gpu_objects(loop);
}

}  // namespace nuvra::app::render_loop::internal
