// Detached panels' windows: each panel (the tools, the playlist, the settings, the performance
// readout, the remote control bar, the subtitle lines) can leave the render window for a window
// of its own. The window is made on the window thread beside the render window; its procedure
// keeps the pointer, the wheel, the size and a close request in the panel's block of the shared
// window state and tells which window has the keyboard; its keys reach the render window's key
// dispatcher. The render thread draws the panel into it through a GPU surface. Window thread
// unless noted.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "native/shell/shared_window_state.h"
#include "native/shell/win32_shell.h"
#include "platform/window/window.h"

namespace nuvra::native::shell {

// "inspector", "playlist", "settings", "performance", "controls", "subtitle-lines".
std::string_view panel_kind_name(PanelKind kind);

// The client size a panel's window opens at, in pixels at 96 DPI.
struct PanelSize {
    std::uint32_t width = 0, height = 0;
};
PanelSize panel_default_size(PanelKind kind);

class PanelWndProc final : public platform::window::WindowProcedure {
public:
    PanelWndProc(SharedWindowState& state, PanelKind kind) : state_(state), kind_(kind) {}
    std::int64_t handle(const platform::window::Message& message) override;

private:
    PanelWindowBlock& block() { return state_.panel_windows[static_cast<std::size_t>(kind_)]; }
    SharedWindowState& state_;
    PanelKind kind_;
    bool left_held_ = false;
};

// Keeps the panel's window `id` above the others, or lets it back among them.
void set_panel_topmost(platform::window::Window& window, std::uint32_t id, bool on);

// The panel's window, opened on the window thread through `port` (render thread; waits at most
// 5 s): beside the render window whose client area `facts` describe, or where it was last.
std::unique_ptr<PanelWindowHandle> open_panel_window(std::shared_ptr<platform::window::MessagePort> port,
                                                     platform::window::Window* window,
                                                     std::shared_ptr<const platform::window::WindowFacts> facts,
                                                     SharedWindowState& state, PanelKind kind, float dpi_scale);

}  // namespace nuvra::native::shell
