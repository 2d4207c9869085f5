// The pointer size the user chose, published as a scale of the UI's pointer sprites in the
// shared window state, and followed on the thread "pointer-size-watch". Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "native/shell/shared_window_state.h"

namespace nuvra::native::shell {

// The desktop's standard pointer size in pixels (the scale 1.0).
inline constexpr std::uint32_t kStandardPointerSize = 24;

// The scale for a pointer size: sizes below the standard count as standard, sizes above eight
// times it as eight times; unknown gives 1.0.
float pointer_scale_for(std::optional<std::uint32_t> size_px);

// Stores the scale of `size_px` in `pointer_scale` when it changed (logged at debug level).
void read_pointer_size(SharedWindowState& state, std::optional<std::uint32_t> size_px);

// Reads the size once, then starts the detached thread that follows its changes for the rest
// of the process. A thread that cannot start or watch is logged; the last scale stays.
void start_pointer_size_watch(std::shared_ptr<SharedWindowState> state);

}  // namespace nuvra::native::shell
