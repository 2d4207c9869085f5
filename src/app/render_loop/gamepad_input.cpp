// The controller phase: "gamepad-open" at start, then once per iteration the active
// controller's actions applied to the player controls and the UI's key queue.
#include "app/render_loop/internal/gamepad_input.h"

#include "app/render_loop/control/player_requests.h"
#include "app/render_loop/internal/loop_state.h"
#include "core/thread.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

using platform::gamepad::Button;

bool down(const platform::gamepad::ControllerState& s, Button b) { return s.buttons[static_cast<std::size_t>(b)]; }

}  // namespace

control::PadState pad_state_of(const platform::gamepad::ControllerState& s) {
    using namespace control;
    control::PadState pad{.left_x = s.left_x, .left_y = s.left_y, .right_x = s.right_x, .right_y = s.right_y,
                          .left_trigger = s.left_trigger, .right_trigger = s.right_trigger,
                          .right_shoulder = down(s, Button::RightShoulder) ? 1.0f : 0.0f};
    const std::pair<Button, PadButton> bits[] = {
        {Button::South, kPadSouth},   {Button::East, kPadEast},       {Button::West, kPadWest},
        {Button::North, kPadNorth},   {Button::Start, kPadStart},     {Button::Select, kPadSelect},
        {Button::LeftShoulder, kPadLeftShoulder}, {Button::LeftStick, kPadLeftStick}, {Button::RightStick, kPadRightStick}};
    for (const auto& [button, bit] : bits)
        if (down(s, button)) pad.buttons |= bit;
    if (s.left_trigger > 0.5f) pad.buttons |= kPadLeftTrigger;
    pad.dpad = {down(s, Button::DPadLeft), down(s, Button::DPadRight), down(s, Button::DPadUp), down(s, Button::DPadDown)};
    return pad;
}

void start_gamepad_open(LoopState& loop) {
    auto [sender, receiver] = make_channel<Result<platform::gamepad::Gamepads>>(1);
    auto thread = NamedThread::start("gamepad-open", [sender = std::move(sender)]() mutable {
        (void)sender.send(platform::gamepad::Gamepads::open());
    });
    if (!thread) {
        NUVRA_LOG_WARN(kLogTarget, "gamepad input unavailable: thread not started: {}", thread.error().text());
        return;
    }
    thread->detach();
    loop.gamepad.opening.emplace(std::move(receiver));
}

void take_controller_input(LoopState& loop) {
    GamepadInput& input = loop.gamepad;
    if (input.opening) {
        std::optional<Result<platform::gamepad::Gamepads>> opened = input.opening->try_receive();
        if (!opened) return;
        input.opening.reset();
        if (*opened) input.pads.emplace(std::move(**opened));
        else NUVRA_LOG_DEBUG(kLogTarget, "gamepad input off: {}", opened->error().text());
    }
    if (!input.pads) return;
    const auto polled = input.pads->poll();
    if (!polled) return;
    native::shell::SharedWindowState& state = loop.state;
    const control::PadFacts facts{.menu = state.playback.settings_open || state.playback.playlist_open,
                                  .no_source = !state.view.media_open,
                                  .seek_repeat = state.playback.duration.load() > MediaTime::zero(),
                                  .steering = state.ui.nav_mode == native::shell::NavMode::Controller};
    const control::PadActions actions =
        input.actions.on_frame(Clock::now(), pad_state_of(polled->state), facts, polled->switched);
    if (actions.empty()) return;
    // Navigation and the settings command bring the panels back into the main window.
    const bool to_main_window =
        !actions.nav_codes.empty() || std::ranges::any_of(actions.commands, [](const native::shell::PlayerCommand& c) {
            return c.kind == native::shell::PlayerCommandKind::ToggleSettings;
        });
    if (to_main_window)
        for (auto& in_window : state.playback.panel_in_window) in_window = false;
    control::apply_controller_commands(actions.commands, state, loop.shell, false);
    for (const native::shell::UiKeyCode code : actions.nav_codes) state.keys.ui_key_queue.push(native::shell::UiKey::named(code));
}

}  // namespace nuvra::app::render_loop::internal
