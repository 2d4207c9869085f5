// The dispatcher's later stages, one function per table; each returns true when the key stops
// there. Main thread.
#pragma once

#include "native/shell/key_dispatch.h"

namespace nuvra::native::shell::internal {

bool subtitle_bar_key(const KeyEvent& event, SharedWindowState& state);
bool editor_key(const KeyEvent& event, SharedWindowState& state);
void player_key(const KeyEvent& event, DispatchContext& context);

constexpr bool plain(const KeyEvent& e) { return !e.shift && !e.ctrl && !e.alt; }
constexpr bool ctrl_only(const KeyEvent& e) { return e.ctrl && !e.shift && !e.alt; }

}  // namespace nuvra::native::shell::internal
