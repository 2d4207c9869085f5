#include "platform/gamepad/gamepad.h"

#include <SDL.h>

#include <cmath>
#include <string>
#include <utility>

#include "logging/logging.h"

namespace nuvra::platform::gamepad {

constexpr const char* kLogTarget = "nuvra::platform::gamepad";

struct Gamepads::Open {
    SDL_GameController* controller = nullptr;
    ControllerState last;
};

namespace {

constexpr SDL_GameControllerButton kSdlButtons[kButtonCount] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,           SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_START,       SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_DPAD_UP,  SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,  SDL_CONTROLLER_BUTTON_DPAD_RIGHT};

float axis(SDL_GameController* c, SDL_GameControllerAxis a) {
    return std::fmax(static_cast<float>(SDL_GameControllerGetAxis(c, a)) / 32767.0f, -1.0f);
}

ControllerState read_state(SDL_GameController* c) {
    ControllerState s;
    for (std::size_t i = 0; i < kButtonCount; ++i) s.buttons[i] = SDL_GameControllerGetButton(c, kSdlButtons[i]) != 0;
    s.left_x = axis(c, SDL_CONTROLLER_AXIS_LEFTX);
    s.left_y = axis(c, SDL_CONTROLLER_AXIS_LEFTY);
    s.right_x = axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s.right_y = axis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    s.left_trigger = axis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    s.right_trigger = axis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    return s;
}

}  // namespace

Gamepads::Gamepads() : open_(std::make_unique<std::map<std::int32_t, Open>>()) {}
// A moved-from handle owns neither the controllers nor its hold on the subsystem.
Gamepads::Gamepads(Gamepads&& other) noexcept
    : open_(std::move(other.open_)), active_(std::exchange(other.active_, std::nullopt)),
      switched_(other.switched_), subsystem_(std::exchange(other.subsystem_, false)) {}

Gamepads& Gamepads::operator=(Gamepads&& other) noexcept {
    if (this != &other) {
        close();
        open_ = std::move(other.open_);
        active_ = std::exchange(other.active_, std::nullopt);
        switched_ = other.switched_;
        subsystem_ = std::exchange(other.subsystem_, false);
    }
    return *this;
}

Gamepads::~Gamepads() { close(); }

void Gamepads::close() {
    if (open_)
        for (auto& [id, pad] : *open_) SDL_GameControllerClose(pad.controller);
    open_.reset();
    if (std::exchange(subsystem_, false)) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

Result<Gamepads> Gamepads::open() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return fail(ErrorKind::Unsupported, std::string("game controllers unavailable: ") + SDL_GetError());
    Gamepads pads;
    pads.subsystem_ = true;
    return pads;
}

std::optional<PolledState> Gamepads::poll() {
    SDL_GameControllerUpdate();
    // Controllers that went away.
    for (auto it = open_->begin(); it != open_->end();) {
        if (SDL_GameControllerGetAttached(it->second.controller)) {
            ++it;
            continue;
        }
        NUVRA_LOG_INFO(kLogTarget, "gamepad disconnected");
        SDL_GameControllerClose(it->second.controller);
        if (active_ == it->first) active_.reset();
        it = open_->erase(it);
    }
    // New ones.
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i) || open_->contains(SDL_JoystickGetDeviceInstanceID(i))) continue;
        SDL_GameController* controller = SDL_GameControllerOpen(i);
        if (!controller) continue;
        const char* name = SDL_GameControllerName(controller);
        NUVRA_LOG_INFO(kLogTarget, "gamepad connected: {}", name ? name : "unnamed");
        const std::int32_t id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        (*open_)[id] = Open{controller, read_state(controller)};
        if (!active_) {
            active_ = id;
            switched_ = true;
        }
    }
    // The active controller is the one that moved last.
    for (auto& [id, pad] : *open_) {
        const ControllerState now = read_state(pad.controller);
        if (now != pad.last && active_ != id) {
            active_ = id;
            switched_ = true;
        }
        pad.last = now;
    }
    if (!active_) return std::nullopt;
    return PolledState{.state = open_->at(*active_).last, .switched = std::exchange(switched_, false)};
}

}  // namespace nuvra::platform::gamepad
