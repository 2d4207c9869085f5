// The UI layer: the main UI context with its fonts and long-lived widget states, the renderer
// that draws it, the logo and pointer pictures, the toasts, the update notice, and the input that
// reaches the UI (the window's pointer and wheel, game controllers). The presenter composes what
// it draws. Depends on ui, the presenter's GPU and the shell's window. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "app/render_loop/presenter/composition.h"
#include "app/render_loop/presenter/frame.h"
#include "app/render_loop/presenter/gpu_setup.h"
#include "app/render_loop/presenter/surface_rules.h"
#include "app/render_loop/ui_layer/gamepad_input.h"
#include "app/render_loop/ui_layer/input_edges.h"
#include "app/render_loop/ui_layer/ui_frame.h"
#include "gpu/stage_timer.h"
#include "native/shell/win32_shell.h"
#include "ui/baked/baked.h"
#include "ui/context.h"
#include "ui/overlay/perf_panel.h"
#include "ui/renderer/logo.h"
#include "ui/renderer/renderer.h"
#include "ui/root/root_state.h"
#include "ui/toasts/toasts.h"
#include "update_check/update_check.h"

namespace nuvra::ui::text {
class FontPrefetch;
}

namespace nuvra::app::render_loop::ui_layer {

// The main UI surface: its context, begun every iteration and filled by the UI pass, and what
// the UI frame begin keeps across frames.
struct MainUi {
    ui::UiContext context;
    PointerCounters pointer;  // the window's button counters as last handed to the UI
    std::int64_t wheel_taken = 0;  // raw wheel amount (120 a notch) handed to the UI since start
    ui::PerfPanelState perf_panel;  // the performance panel (P)
    ui::UiRootState root;           // the long-lived widget states
};

struct UiLayer {
    std::shared_ptr<ui::text::FontPrefetch> font_prefetch;  // "ui-fonts", taken when the UI is built
    ui::baked::BakedPrefetch<ui::baked::IconAtlas> icon_prefetch;  // "icon-atlas", taken by the renderer
    ui::baked::BakedPrefetch<ui::baked::CursorImages> cursor_prefetch;  // "cursor-sprites"
    std::optional<MainUi> main_ui;                           // built at start-up
    std::optional<ui::UiRenderer> renderer;  // draws the main UI; absent when it could not be made
    std::optional<ui::LogoTexture> logo;     // the logo picture for the places that show it
    std::optional<ui::baked::CursorImages> cursor_images;  // the pointer pictures for the cursor passes
    ui::toasts::ToastList toasts;
    // The update check's notice and the version last shown from it.
    std::shared_ptr<update_check::UpdateNotice> update_notice;
    std::optional<update_check::AvailableUpdate> shown_update;
    InputSnapshot seen_input;  // the input edges as last reported
    GamepadInput gamepad;      // game controllers, once "gamepad-open" has answered

    // What the presenter's composition draws of the UI this frame.
    presenter::UiDraw draw() {
        return {.renderer = renderer ? &*renderer : nullptr,
                .context = main_ui ? &main_ui->context : nullptr,
                .logo = logo ? &*logo : nullptr};
    }
};

// ---- Start-up ---------------------------------------------------------------------------------
// The main UI context with its fonts (from the "ui-fonts" prefetch, else loaded here) and, with a
// device, its renderer (icon masks from the "icon-atlas" prefetch, else built here) and the logo.
void build_main_ui(UiLayer& ui, presenter::GpuSetup* gpu);
// The pointer pictures for the cursor passes (from the "cursor-sprites" prefetch, else decoded here).
void load_cursor_images(UiLayer& ui);
// Starts the update check's thread (none when the build names no release server); an error when
// the thread cannot start.
Result<void> start_update_check(UiLayer& ui);

// ---- One iteration, in the loop's order ----------------------------------------------------------
// A newly found version, shown once as a long notice with its download address.
void show_update_notice(UiLayer& ui, native::shell::SharedWindowState& state);
// The toasts queued by any thread join the list the UI draws.
void take_queued_toasts(UiLayer& ui, native::shell::SharedWindowState& state);
// The launch's hidden UI waits for a source: once one is shown the lock turns on as the H key
// would, with its notice and the panels it closes remembered.
void lock_ui_for_launch(bool source_shown, native::shell::SharedWindowState& state);
// The input edges that changed since the last frame, logged.
void watch_input(UiLayer& ui, const native::shell::SharedWindowState& state);
// The main UI frame: size, pointer slot 0, wheel.
void begin_ui_frame(UiLayer& ui, presenter::Size2 surface, native::shell::Win32Shell& shell,
                    native::shell::SharedWindowState& state);
// Whether the UI animates (toasts up, a tween running, the performance panel open).
void check_ui_activity(const UiLayer& ui, presenter::FrameFacts& frame, const native::shell::SharedWindowState& state);
// After the UI pass: the text engine's cache upkeep when no renderer does it.
void end_ui_frame(UiLayer& ui);

}  // namespace nuvra::app::render_loop::ui_layer
