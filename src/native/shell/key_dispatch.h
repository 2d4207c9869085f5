// The keyboard dispatcher: where the program's keyboard shortcuts live. Every key event of the
// render window passes through its stages in order (key capture, text fields, UI key routing,
// chord capture, repeats, the diagnostics chord, calibration, navigation, crop, the subtitle
// bar, the editor, the export block, the player keys); it only sets flags, counters and queues
// of the shared window state or applies a player command. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "native/shell/key_input.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::platform::window {
class WindowOps;
}

namespace nuvra::native::shell {

class Win32Shell;

struct DispatchContext {
    SharedWindowState& state;
    Win32Shell& shell;                    // for player commands
    platform::window::WindowOps& window;  // clipboard, and re-registering hotkeys (AppMessage::RegisterHotkeys)
    std::function<void()> open_help;      // F1
};

void dispatch_key(const KeyEvent& event, DispatchContext& context);

// Hotkey chords: bit 0 Ctrl, 1 Shift, 2 Alt, 3 Win, bits 4..9 the key (48 or more: F11).
std::uint32_t chord_of(const KeyEvent& event);
KeyCode chord_key(std::uint32_t chord);
// "Ctrl+Shift+F11": the modifiers present, then the key name, joined by "+".
std::string shortcut_text(std::uint32_t chord);

// Keys that keep their player meaning while the editor is open.
bool key_is_global_in_editor(const KeyEvent& event);
// Keys refused while a video export runs.
bool key_blocked_during_export(const KeyEvent& event);

// Tab in the editor and in camera navigation: hides or shows the editor's tools, or asks to
// leave or enter the editor.
void toggle_editor_tools(SharedWindowState& state, bool flag);

}  // namespace nuvra::native::shell
