// The render thread's scheduling: its context logged once, and the precise frame sleeper.
// Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "native/shell/win32_shell.h"

namespace nuvra::native::shell::internal {

void raise_render_priority();
std::unique_ptr<FrameTimer> create_frame_timer();

// The name of a nice value, in the words of a process priority class: "idle" (19), "below-normal"
// (1..18), "normal" (0), "above-normal" (-1..-10), "high" (-11..-19), "realtime" (-20).
std::string_view priority_name(int nice_value);

}  // namespace nuvra::native::shell::internal
