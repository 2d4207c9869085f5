#include "app/render_loop/control/settings_sync.h"

#include "app/render_loop/control/settings_in_force.h"

#include <cmath>

namespace nuvra::app::render_loop::control {
namespace {

float or_base(float value, float base) { return std::isnan(value) ? base : value; }

}  // namespace

void seed_commanded_settings(const settings::SettingsSnapshot& settings, native::shell::SharedWindowState& state) {
    state.playback.volume = settings.audio.volume;
    state.playback.muted = settings.audio.muted;
    state.stereo.depth_strength = settings.depth.max_disparity;
    state.stereo.depth_shape = settings.depth.depth_gamma;
}

settings::SettingsSnapshot capture_commanded_settings(settings::SettingsSnapshot base,
                                                      const native::shell::SharedWindowState& state) {
    base.audio.volume = or_base(state.playback.volume, base.audio.volume);
    base.audio.muted = state.playback.muted;
    base.depth.max_disparity = or_base(state.stereo.depth_strength, base.depth.max_disparity);
    base.depth.depth_gamma = or_base(state.stereo.depth_shape, base.depth.depth_gamma);
    return base;
}

void SettingsInForce::take_commanded(const native::shell::SharedWindowState& state) {
    current_ = capture_commanded_settings(std::move(current_), state);
}

}  // namespace nuvra::app::render_loop::control
