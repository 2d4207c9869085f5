// How strongly the UI claims the keyboard this frame, handed back to the window's key dispatcher:
// 1 routes the arrows and Enter (a disc menu's buttons), 2 every navigation key (a focused
// widget), 3 the editing keys and typed characters too (a text field, a modal dialog, a widget
// asking for the keys). Render thread only.
#pragma once

#include <cstdint>

#include "native/shell/window_input_state.h"
#include "ui/context.h"

namespace nuvra::app::render_loop::ui_pass {

struct ClaimFacts {
    bool dvd_menu_buttons = false;  // a disc menu with buttons is shown
    bool source_picker_open = false;
};

// The level for the context that has the keyboard, read after the frame's widgets registered.
native::shell::KeyRouting keyboard_claim(const ui::UiContext& ctx, const ClaimFacts& facts);

// Whether the focused widget of this frame is a text field: typing goes to it, not to the shortcuts.
bool text_field_focused(const ui::UiContext& ctx);

}  // namespace nuvra::app::render_loop::ui_pass
