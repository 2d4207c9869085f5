// Game controllers through SDL's game controller interface: the subsystem is opened once (it can
// take long, so the render loop opens it on "gamepad-open"), then polled once per frame on one
// thread: connections and disconnections are logged, and the state of the active controller
// (the one whose buttons or sticks moved last) is read in the standard button layout.
// One thread at a time after the open.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/result.h"

namespace nuvra::platform::gamepad {

enum class Button : std::uint8_t {
    South, East, West, North, Start, Select, LeftShoulder, LeftStick, RightStick, RightShoulder,
    DPadUp, DPadDown, DPadLeft, DPadRight
};
inline constexpr std::size_t kButtonCount = 14;

struct ControllerState {
    std::array<bool, kButtonCount> buttons{};  // by Button
    float left_x = 0, left_y = 0, right_x = 0, right_y = 0;  // -1..1
    float left_trigger = 0, right_trigger = 0;               // 0..1
    bool operator==(const ControllerState&) const = default;
};

struct PolledState {
    ControllerState state;
    bool switched = false;  // another controller became the active one since the last poll
};

class Gamepads {
public:
    // Opens SDL's game controller subsystem. Error: SDL's text.
    static Result<Gamepads> open();
    Gamepads(Gamepads&&) noexcept;
    Gamepads& operator=(Gamepads&&) noexcept;
    ~Gamepads();  // closes the controllers and the subsystem

    // Follows connections, then reads the active controller; none while no controller is open.
    std::optional<PolledState> poll();

    struct Open;

private:
    Gamepads();
    void close();
    std::unique_ptr<std::map<std::int32_t, Open>> open_;  // by SDL instance id
    std::optional<std::int32_t> active_;
    bool switched_ = false;
    bool subsystem_ = false;
};

}  // namespace nuvra::platform::gamepad
