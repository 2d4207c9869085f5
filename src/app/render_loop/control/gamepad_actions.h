// What a game controller's state means for the player, once per frame on the render thread:
// the view's snapshot of sticks and triggers (with their dead zones) and the discrete actions of
// its buttons (player commands and UI navigation codes), with held directional-pad repeats.
// Pure over the state it is given; the controller library is read elsewhere. Render thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "native/shell/player_command.h"

namespace nuvra::app::render_loop::control {

// Button bits of `PadState::buttons`, in the controller library's standard order.
enum PadButton : std::uint16_t {
    kPadSouth = 1 << 0,
    kPadEast = 1 << 1,
    kPadWest = 1 << 2,
    kPadNorth = 1 << 3,
    kPadStart = 1 << 4,
    kPadSelect = 1 << 5,
    kPadLeftShoulder = 1 << 6,
    kPadLeftTrigger = 1 << 7,  // as a button
    kPadLeftStick = 1 << 8,
    kPadRightStick = 1 << 9,
};

enum class DPad : std::uint8_t { Left, Right, Up, Down };

// One reading of the active controller. Axes are -1..1, triggers and shoulders 0..1.
struct PadState {
    std::uint16_t buttons = 0;
    std::array<bool, 4> dpad{};  // by DPad
    float left_x = 0, left_y = 0, right_x = 0, right_y = 0;
    float left_trigger = 0, right_trigger = 0, right_shoulder = 0;
};

// The view's input: sticks after the radial dead zone, the shoulder and trigger axes.
struct PadSnapshot {
    float left_x = 0, left_y = 0, right_x = 0, right_y = 0;
    float shoulder_axis = 0;  // left shoulder +1, left trigger -1, both or none 0
    float trigger_axis = 0;   // right trigger less right shoulder, each after its dead zone
    bool operator==(const PadSnapshot&) const = default;
};

// The loop's facts that decide what buttons do.
struct PadFacts {
    bool menu = false;         // a menu or panel takes navigation
    bool no_source = false;    // nothing is open
    bool seek_repeat = false;  // the open media can be sought (the seek rows repeat)
    bool steering = false;     // the controller steers the view
};

// The UI keys the controller gives: the directions, Activate (Enter), the second activation
// (Space) and Tab, which wakes the focus.
using native::shell::UiKeyCode;

struct PadActions {
    std::vector<native::shell::PlayerCommand> commands;
    std::vector<UiKeyCode> nav_codes;
    bool empty() const { return commands.empty() && nav_codes.empty(); }
};

// A stick's vector after the radial dead zone of 0.18: zero at or below it, else scaled to the
// squared response of its length beyond it (direction kept).
std::array<float, 2> stick_response(float x, float y);
// A trigger after its dead zone of 0.08, squared.
float trigger_response(float t);

class GamepadActions {
public:
    using Clock = std::chrono::steady_clock;

    // `switched`: another controller became the active one (its held repeats start afresh).
    PadActions on_frame(Clock::time_point now, const PadState& state, const PadFacts& facts, bool switched);
    PadSnapshot snapshot(const PadState& state) const;

private:
    // True when a held directional-pad button acts this frame: at once, then 400 ms later and
    // every 120 ms after that.
    bool dpad_fires(DPad pad, bool down, Clock::time_point now);

    std::uint16_t previous_ = 0;
    std::array<bool, 4> previous_dpad_{};
    std::array<std::optional<Clock::time_point>, 4> deadlines_{};
    bool select_alone_ = false;  // Select is held and nothing else was pressed meanwhile
};

}  // namespace nuvra::app::render_loop::control
