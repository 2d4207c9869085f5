// The settings the render loop runs with: as read at start, with this run's corrections, and with
// the values the player commands changed since (volume, mute, depth strength and its shape). The
// loop owns the one copy; every phase reads it through `current()`, so that two phases of one
// frame never see different values. Render thread only.
#pragma once

#include "native/shell/shared_window_state.h"
#include "settings/snapshot.h"

namespace nuvra::app::render_loop::control {

class SettingsInForce {
public:
    explicit SettingsInForce(settings::SettingsSnapshot loaded) : current_(std::move(loaded)) {}

    const settings::SettingsSnapshot& current() const { return current_; }

    // The persisted graphics card pick names a processor adapter, which the picker no longer
    // offers: this run goes without it.
    void drop_preferred_gpu_adapter() { current_.capture.preferred_gpu_adapter.reset(); }

    // The commanded values as they stand in `state` now; a value the state holds as not set
    // keeps the one in force.
    void take_commanded(const native::shell::SharedWindowState& state);

private:
    settings::SettingsSnapshot current_;
};

}  // namespace nuvra::app::render_loop::control
