// The click-through overlay: while a screen or window is shared, the click-through chord turns the
// render window into a pane above all others that every click falls through, and the chord again
// turns it back. On a display system without it (Wayland) the switch fails with a log line.
// Window thread only.
#pragma once

#include "platform/window/window.h"

namespace nuvra::native::shell {

struct SharedWindowState;

// Switches the overlay to the opposite of `overlay_on` and says so with a toast of id
// "overlay-passthrough": switching on needs a shared screen; a refused switch leaves `overlay_on`
// as it was. After switching off the window is brought to the front.
void toggle_click_through(platform::window::WindowOps& window, SharedWindowState& state);

}  // namespace nuvra::native::shell
