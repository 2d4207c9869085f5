// The UI pass: once per frame, after the main UI frame began and before subtitles and
// presentation, it takes the frame's keys and routes them to the focus system, closes what Escape
// asks to close, draws the overlays that are always there (the loading and drive-wait card, the
// centre badges and the buffering spinner, the media notice card, the drop overlay, the start
// screen) and carries out what the user did in them (open requests, resume, the update card), and
// leaves the keyboard claim for the window's key dispatcher. The panels that later come hang on
// its hosts (panel_hosts.h). After it the loop draws its own overlays: the source information,
// the performance readout and the toasts. Depends on the UI core and the loop's subsystems, which
// it reaches through `UiPassInputs`. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/library/library.h"
#include "app/render_loop/playback/playback.h"
#include "app/render_loop/presenter/frame.h"
#include "app/render_loop/ui_layer/ui_layer.h"
#include "app/render_loop/ui_pass/drive_wait.h"
#include "gpu/stage_timer.h"
#include "native/shell/shared_window_state.h"
#include "native/shell/win32_shell.h"
#include "ui/start_screen/start_screen.h"
#include "ui/widget/text_input.h"

namespace nuvra::app::render_loop::panel_windows {
struct PanelWindows;
}

namespace nuvra::app::render_loop::ui_pass {

// What the pass keeps between frames on the loop's side (the UI's own states live in the UI root
// state): the Escape presses already handled, the drive-wait detector, the typed text of the frame
// and the panels' open flags as last seen.
struct UiPassState {
    explicit UiPassState(const native::shell::SharedWindowState& state);

    std::uint32_t escape_seen;
    DriveWaitTracker drive_wait;
    bool text_input_wanted = false;  // a text field had the focus at the end of the last pass
    std::vector<ui::TextEditEvent> text_events;  // this frame's typed text, for the focused field
    struct OpenFlags {
        bool settings = false, playlist = false, subtitle_lines = false;
    } panels_seen;
    ui::LogoRecord logo;  // the last pass's placement of the start screen's logo
    bool close_media_requested = false;  // the drive-wait card's Close: the loop closes the media
};

// The loop's state the pass reads and writes: references, valid for the call.
struct UiPassInputs {
    native::shell::SharedWindowState& state;
    const std::shared_ptr<native::shell::SharedWindowState>& state_owner;  // for the dialog threads
    native::shell::Win32Shell& shell;
    const control::SettingsInForce& settings;
    ui_layer::UiLayer& ui;
    playback::Playback& playback;
    const library::Library& library;
    presenter::FrameFacts& frame;
    UiPassState& pass;
    panel_windows::PanelWindows* panels = nullptr;  // the detached panels' windows, once they exist
};

// One pass over the main UI context; returns where the render loop draws the start screen's logo,
// (260, 1, 0, 0) when the screen is not drawn.
ui::LogoRecord run_ui_pass(const UiPassInputs& inputs);

// The loop's own drawings after the pass (the source information that Ctrl+I shows, the
// performance readout with its requests, the toasts and the context's tooltip); `gpu_times` are
// the card's pass times of a recent frame.
void draw_loop_overlays(const UiPassInputs& inputs, std::span<const gpu::GpuStageTimer::StageTime> gpu_times);

}  // namespace nuvra::app::render_loop::ui_pass
