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
#include "platform/gamepad/gamepad.h"

namespace nuvra::app::render_loop::internal {

struct LoopState;

struct GamepadInput {
    std::optional<Receiver<Result<platform::gamepad::Gamepads>>> opening;  // until "gamepad-open" answers
    std::optional<platform::gamepad::Gamepads> pads;
    control::GamepadActions actions;
};

// The controller state in the layout the actions read.
control::PadState pad_state_of(const platform::gamepad::ControllerState& state);

void start_gamepad_open(LoopState& loop);
void take_controller_input(LoopState& loop);

}  // namespace nuvra::app::render_loop::internal
