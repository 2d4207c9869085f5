// Game controllers in the render loop: the controller library is opened on "gamepad-open" at
// start, taken over by the loop once that thread has finished, and then polled every iteration
// right after the loop head; the active controller's buttons become player commands and UI
// navigation codes. Without a controller, or when the library could not be opened, nothing
// happens. Render thread only.
#pragma once

#include <optional>

#include "app/render_loop/control/gamepad_actions.h"
#include "core/channel.h"
#include "core/result.h"
#include "native/shell/shared_window_state.h"
#include "native/shell/win32_shell.h"
#include "platform/gamepad/gamepad.h"

namespace nuvra::app::render_loop::ui_layer {

struct GamepadInput {
    std::optional<Receiver<Result<platform::gamepad::Gamepads>>> opening;  // until "gamepad-open" answers
    std::optional<platform::gamepad::Gamepads> pads;
    control::GamepadActions actions;
};

// The controller state in the layout the actions read.
control::PadState pad_state_of(const platform::gamepad::ControllerState& state);

// Start-up: the controller library opens on "gamepad-open".
void start_gamepad_open(GamepadInput& input);
// Once per iteration: the active controller's actions as player commands and UI navigation codes.
void take_controller_input(GamepadInput& input, native::shell::Win32Shell& shell, native::shell::SharedWindowState& state);

}  // namespace nuvra::app::render_loop::ui_layer
