// The first section of the UI pass: the keys that arrived since the last frame, taken from the
// window's UI key queue and routed to the focus system of the context that has the keyboard: the
// arrows move the focus by direction, Page Up and Down by a page, Home and End to the ends of the
// focused group, Tab and F6 by order and by scope; whatever the focused widget keeps for itself
// goes to it. Render thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "native/shell/window_input_state.h"
#include "ui/context.h"

namespace nuvra::app::render_loop::ui_pass {

// The focus system's key of one queued key: named keys as 0x110000 + their number, characters as
// themselves; Shift in bit 0 of the modifiers, Ctrl in bit 1.
ui::KeyEvent key_event_of(const native::shell::UiKey& key);
std::vector<ui::KeyEvent> key_events_of(std::span<const native::shell::UiKey> keys);

// How many frames a Tab pressed before any target exists is tried again.
inline constexpr std::uint8_t kFocusRequestRetries = 30;

// Routes the frame's keys on `ctx`: the focus is first kept inside an open trapping scope, a
// pending first-focus request is retried, then each key moves the focus or goes to the focused
// widget. Sets the context's focus-changed flag when the focused widget differs from before.
void route_focus_keys(ui::UiContext& ctx, std::span<const ui::KeyEvent> keys);

}  // namespace nuvra::app::render_loop::ui_pass
