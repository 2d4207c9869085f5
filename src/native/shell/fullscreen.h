// Fullscreen of the render window: a borderless window covering one display (no exclusive
// display mode), and back to the size, place and maximised state the window had. The target
// display is the one the setting `fullscreen_monitor` names, else the window's own. Leia SR
// fullscreen (the picture shown by a separate output window) only makes the window transparent.
// Window thread only; the render thread learns the outcome through `fullscreen` and the Leia
// refusal code of the shared window state. The frame-packed output first puts the display into a
// transport mode (native/display) and hands it back when fullscreen ends.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "native/display/frame_packing.h"
#include "native/shell/outputs.h"
#include "native/shell/shared_window_state.h"
#include "platform/window/displays.h"

namespace nuvra::platform::window {
class WindowOps;
}

namespace nuvra::native::shell {

struct FullscreenTarget {
    platform::window::Rect rect;              // the display's whole rectangle
    std::optional<std::string> device_name;   // absent when longer than 31 UTF-16 units
};

class Fullscreen {
public:
    using OutputSource = std::function<std::vector<OutputDescription>()>;
    // `modes` changes display modes for the frame-packed output (RandR unless a test gives its own).
    Fullscreen(platform::window::WindowOps& window, OutputSource outputs,
               display::DisplayModes& modes = display::x11_display_modes());

    // Hands a display still in a frame-packing mode back (the program ends while fullscreen).
    ~Fullscreen();
    Fullscreen(const Fullscreen&) = delete;
    Fullscreen& operator=(const Fullscreen&) = delete;

    bool active() const { return active_; }
    // Fullscreen with a saved windowed placement (the ordinary variant).
    bool has_saved_placement() const { return active_ && saved_frame_; }

    std::optional<FullscreenTarget> fullscreen_target(SharedWindowState* state) const;
    // Enters when windowed, leaves when fullscreen.
    void set_fullscreen(SharedWindowState* state);
    // AppMessage::ToggleFullscreen: refuses Leia SR fullscreen where it cannot run, then `set_fullscreen`.
    void toggle_on_window_thread(SharedWindowState* state);
    // AppMessage::ReapplyFullscreen: leave and enter again, so a changed output mode or display takes effect.
    void reapply(SharedWindowState* state);
    // AppMessage::RetargetFullscreen: move an ordinary fullscreen to the current target display.
    void retarget(SharedWindowState* state);

private:
    void enter(SharedWindowState* state);
    void leave(SharedWindowState* state);
    // The frame-packed output: puts the display into a transport mode, or records the refusal
    // (the picture then keeps the windowed output); the rectangle the window is to cover.
    platform::window::Rect enter_frame_packing(SharedWindowState& state, const FullscreenTarget& target);
    platform::window::Rect restore_rect() const;

    platform::window::WindowOps& window_;
    OutputSource outputs_;
    bool active_ = false;
    bool saved_frame_ = false;       // the window had its frame; rectangle and placement are to be restored
    bool was_maximized_ = false;
    platform::window::Rect windowed_rect_;
    std::optional<platform::window::Rect> normal_rect_;  // the restored rectangle of a maximised window
    display::DisplayModes& modes_;
    // The display put into a transport mode, to hand back when fullscreen ends.
    std::optional<std::pair<std::string, display::FramePackingOutcome>> frame_packing_;
};

// Whether the Leia SR runtime can be opened on this system (it cannot on Linux): the refusal, or none.
std::optional<LeiaRefusal> leia_fullscreen_refusal(const SharedWindowState& state);

}  // namespace nuvra::native::shell
