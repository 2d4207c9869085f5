// The render thread's body until the full render loop exists: a GPU device on the chosen
// adapter, the window's surface, and an empty picture presented at the window's size. It honours
// the shared window state (resize, minimise, close, the start flags), takes the open requests
// and toasts that arrive, and logs at debug level the input edges it sees. Render thread only.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "native/shell/render_window.h"

namespace nuvra::app::render_loop {

// The colour of the empty window, 8 bits per channel; tests look for it on screen.
struct ClearColour {
    std::uint8_t r = 0x1E, g = 0x3A, b = 0x5F;
};

// Runs until the window closes; an error when the GPU cannot present to the window.
Result<void> run(native::shell::RenderThreadStart start);

}  // namespace nuvra::app::render_loop
