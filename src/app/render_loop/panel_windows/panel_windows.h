// Panel windows on the render side: a detached panel's window gets a GPU surface of its own on the
// loop's device, a UI renderer and a UI context; each frame its UI frame begins with the main
// one, the UI pass draws the panel into that context, and after the main window's frame it is
// drawn and presented. Which panel is wanted in a window follows the panel's own-window flag of
// the shared window state; a window the user closes docks its panel back. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/render_loop/presenter/gpu_setup.h"
#include "app/render_loop/ui_layer/ui_frame.h"
#include "native/shell/shared_window_state.h"
#include "native/shell/win32_shell.h"
#include "ui/context.h"
#include "ui/renderer/renderer.h"

namespace nuvra::app::render_loop::panel_windows {

struct PanelWindow {
    native::shell::PanelKind kind{};
    std::unique_ptr<native::shell::PanelWindowHandle> handle;
    gpu::Surface surface;
    gpu::SurfaceConfig config;
    std::optional<ui::UiRenderer> renderer;
    ui::UiContext context;
    ui_layer::PointerCounters pointer;  // the window's button counters as last handed to the UI
    Extent configured{};
    bool configure_pending = false;
};

struct PanelWindows {
    std::array<std::optional<PanelWindow>, native::shell::kPanelKindCount> slots;
    // A window that could not be made is not tried again until its panel is wanted anew.
    std::array<bool, native::shell::kPanelKindCount> refused{};
};

// The context of `kind`'s window; none while the panel has no window (or `windows` is none).
ui::UiContext* panel_context(PanelWindows* windows, native::shell::PanelKind kind);

// Opens the windows of the panels wanted in their own window and closes the others; begins the UI
// frame of every open window. `fonts` are the main UI's.
void follow_panel_windows(PanelWindows& windows, presenter::GpuSetup* gpu, native::shell::Win32Shell& shell,
                          native::shell::SharedWindowState& state, const std::shared_ptr<ui::text::FontSet>& fonts);

// After the main window's frame: each window's UI drawn and presented (a window without a picture
// to draw into still advances its UI).
void draw_panel_windows(PanelWindows& windows, presenter::GpuSetup* gpu);

// Every window closed, its surface first; before the device goes.
void close_panel_windows(PanelWindows& windows);

}  // namespace nuvra::app::render_loop::panel_windows
