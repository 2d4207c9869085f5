// The input the render loop sees: the shared window state's edge counters and a few flags,
// compared frame to frame so that each change is reported once. Render thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::ui_layer {

inline constexpr std::size_t kWatchedInputCount = 24;

struct InputSnapshot {
    std::array<std::int64_t, kWatchedInputCount> values{};
};

InputSnapshot snapshot_input(const native::shell::SharedWindowState& state);

// "name=value" for each watched value that differs from `before`, joined by spaces; empty when
// nothing changed.
std::string describe_input_changes(const InputSnapshot& before, const InputSnapshot& now);

}  // namespace nuvra::app::render_loop::ui_layer
