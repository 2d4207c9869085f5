#include "app/render_loop/control/gamepad_actions.h"

#include <algorithm>
#include <cmath>

namespace nuvra::app::render_loop::control {
namespace {

using namespace std::chrono_literals;
using native::shell::PlayerCommand;
using native::shell::PlayerCommandKind;

constexpr float kStickDeadZone = 0.18f;
constexpr float kTriggerDeadZone = 0.08f;
constexpr auto kFirstRepeat = 400ms;
constexpr auto kNextRepeat = 120ms;
constexpr std::int64_t kPadSeekSeconds = 10;
constexpr float kPadVolumeStep = 0.05f;

std::size_t index_of(DPad pad) { return static_cast<std::size_t>(pad); }

}  // namespace

std::array<float, 2> stick_response(float x, float y) {
    const float r = std::hypot(x, y);
    if (!std::isfinite(r) || r <= kStickDeadZone) return {0, 0};
    const float t = std::clamp((r - kStickDeadZone) / (1 - kStickDeadZone), 0.0f, 1.0f);
    const float scale = t * t / r;
    return {x * scale, y * scale};
}

float trigger_response(float t) {
    if (!std::isfinite(t)) return 0;
    const float u = std::clamp((t - kTriggerDeadZone) / (1 - kTriggerDeadZone), 0.0f, 1.0f);
    return u * u;
}

PadSnapshot GamepadActions::snapshot(const PadState& state) const {
    const auto left = stick_response(state.left_x, state.left_y);
    const auto right = stick_response(state.right_x, state.right_y);
    const bool shoulder = state.buttons & kPadLeftShoulder, trigger = state.buttons & kPadLeftTrigger;
    return {.left_x = left[0], .left_y = left[1], .right_x = right[0], .right_y = right[1],
            .shoulder_axis = shoulder == trigger ? 0.0f : shoulder ? 1.0f : -1.0f,
            .trigger_axis = trigger_response(state.right_trigger) - trigger_response(state.right_shoulder)};
}

bool GamepadActions::dpad_fires(DPad pad, bool down, Clock::time_point now) {
    std::optional<Clock::time_point>& deadline = deadlines_[index_of(pad)];
    if (!down) {
        deadline.reset();
        return false;
    }
    if (!deadline) {
        deadline = now + kFirstRepeat;
        return true;
    }
    if (now < *deadline) return false;
    deadline = now + kNextRepeat;
    return true;
}

PadActions GamepadActions::on_frame(Clock::time_point now, const PadState& state, const PadFacts& facts, bool switched) {
    if (switched) {
        deadlines_ = {};
        previous_ = state.buttons;
        previous_dpad_ = state.dpad;
        select_alone_ = false;
    }
    PadActions out;
    const std::uint16_t pressed = state.buttons & ~previous_;
    const std::uint16_t released = previous_ & ~state.buttons;
    const auto command = [&](PlayerCommand c) { out.commands.push_back(c); };
    const auto kind = [&](PlayerCommandKind k) { command(PlayerCommand::of(k)); };

    // Select acts when it is released without another button pressed while it was held.
    if (pressed & kPadSelect) select_alone_ = true;
    if (pressed & ~kPadSelect) select_alone_ = false;
    const bool select_fired = (released & kPadSelect) && std::exchange(select_alone_, false);

    for (DPad pad : {DPad::Left, DPad::Right, DPad::Up, DPad::Down}) {
        const bool down = state.dpad[index_of(pad)];
        const bool newly = down && !previous_dpad_[index_of(pad)];
        const bool fires = dpad_fires(pad, down, now);
        if (!facts.menu && facts.no_source) {
            if (newly) out.nav_codes.push_back(UiKeyCode::Tab);
            continue;
        }
        if (!fires) continue;
        if (facts.menu) {
            static constexpr UiKeyCode kCodes[] = {UiKeyCode::Left, UiKeyCode::Right, UiKeyCode::Up, UiKeyCode::Down};
            out.nav_codes.push_back(kCodes[index_of(pad)]);
            continue;
        }
        if (facts.steering) continue;
        if (pad == DPad::Left || pad == DPad::Right) {
            if (newly || facts.seek_repeat) command(PlayerCommand::seek_by(pad == DPad::Left ? -kPadSeekSeconds : kPadSeekSeconds));
        } else {
            command(PlayerCommand::with_amount(PlayerCommandKind::StepVolume, pad == DPad::Up ? kPadVolumeStep : -kPadVolumeStep));
        }
    }
    previous_dpad_ = state.dpad;
    previous_ = state.buttons;

    if (facts.menu) {
        if (pressed & kPadSouth) out.nav_codes.push_back(UiKeyCode::Enter);
        if (pressed & kPadWest) out.nav_codes.push_back(UiKeyCode::Space);
        if (pressed & kPadEast) kind(PlayerCommandKind::Escape);
        return out;
    }
    if (pressed & kPadEast) kind(PlayerCommandKind::Escape);
    if (pressed & kPadNorth) kind(PlayerCommandKind::ToggleFullscreen);
    if (pressed & kPadStart) kind(PlayerCommandKind::ToggleSettings);
    if (select_fired) kind(PlayerCommandKind::OpenFile);
    if (facts.no_source) return out;  // South, West, the shoulders and the sticks need a source
    // While steering, South, West and the right stick press belong to the view.
    if (!facts.steering) {
        if (pressed & kPadSouth) kind(PlayerCommandKind::TogglePlay);
        if (pressed & kPadWest) kind(PlayerCommandKind::ToggleUiHidden);
        if (pressed & kPadLeftShoulder) command(PlayerCommand::with_step(PlayerCommandKind::StepItem, -1));
        if (pressed & kPadLeftTrigger) command(PlayerCommand::with_step(PlayerCommandKind::StepItem, 1));
        if (pressed & kPadRightStick) kind(PlayerCommandKind::ResetView);
    }
    if (pressed & kPadLeftStick) kind(PlayerCommandKind::CycleSubtitles);
    return out;
}

}  // namespace nuvra::app::render_loop::control
