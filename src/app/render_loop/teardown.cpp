// The loop's own teardown step: the settings in force saved, the settings writer drained and joined.
#include "app/render_loop/internal/phases.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

// The settings in force (with what the player commands changed, sent or not yet) and the window's
// last windowed placement when it is known; the writer writes only the keys that changed.
settings::SettingsSnapshot settings_at_close(const control::SettingsInForce& settings,
                                             const native::shell::SharedWindowState& state) {
    const native::shell::WindowBlock& window = state.window;
    settings::SettingsSnapshot updated = settings.current();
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

}  // namespace

void drain_settings_writer(PlayerCommands& commands, const control::SettingsInForce& settings,
                           const native::shell::SharedWindowState& state) {
    NUVRA_LOG_DEBUG(kLogTarget, "render thread: draining + joining settings writer");
    if (commands.writer) {
        commands.writer->send(settings_at_close(settings, state));
        commands.writer->stop();
        commands.writer.reset();
    }
    NUVRA_LOG_DEBUG(kLogTarget, "render thread: settings writer done");
}

}  // namespace nuvra::app::render_loop::internal
