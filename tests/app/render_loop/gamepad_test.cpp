// Game controllers: the sticks' and triggers' dead zones, held directional-pad repeats, what the
// buttons do with a menu up or nothing open, and an SDL virtual gamepad whose South button
// toggles pause through the loop's own mapping.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app/render_loop/control/player_requests.h"
#include "app/render_loop/internal/gamepad_input.h"
#include "native/shell/player_control.h"
#include "native/shell/shell_fakes.h"

namespace nuvra::app::render_loop::internal {
namespace {

using namespace std::chrono_literals;
using control::DPad;
using control::GamepadActions;
using control::PadFacts;
using control::PadState;
using native::shell::PlayerCommandKind;

TEST(GamepadActions, SticksAndTriggersHaveTheirDeadZones) {
    struct Case {
        float x, y, length;
    };
    for (const Case c : {Case{0.18f, 0, 0}, Case{0, -1, 1}, Case{0.59f, 0, 0.25f}, Case{0.6f, 0.8f, 1}, Case{NAN, 0, 0}}) {
        const auto v = control::stick_response(c.x, c.y);
        EXPECT_NEAR(std::hypot(v[0], v[1]), c.length, 1e-4) << c.x << "," << c.y;
    }
    EXPECT_EQ(control::trigger_response(0.08f), 0.0f);
    EXPECT_NEAR(control::trigger_response(0.54f), 0.25f, 1e-5);
    EXPECT_EQ(control::trigger_response(1.0f), 1.0f);
}

TEST(GamepadActions, AHeldPadButtonRepeatsAfter400MsThenEvery120Ms) {
    GamepadActions actions;
    PadState held;
    held.dpad[static_cast<std::size_t>(DPad::Up)] = true;
    const PadFacts playing{.seek_repeat = true};
    std::vector<int> steps_at;
    const auto start = GamepadActions::Clock::time_point{};
    for (int ms = 0; ms < 1000; ms += 10)
        for (const auto& c : actions.on_frame(start + std::chrono::milliseconds(ms), held, playing, ms == 0).commands) {
            ASSERT_EQ(c.kind, PlayerCommandKind::StepVolume);
            EXPECT_EQ(c.amount, 0.05f);
            steps_at.push_back(ms);
        }
    EXPECT_EQ(steps_at, (std::vector<int>{0, 400, 520, 640, 760, 880}));
}

TEST(GamepadActions, AMenuTakesNavigationAndNothingOpenWakesTheUi) {
    const auto start = GamepadActions::Clock::time_point{};
    PadState south;
    south.buttons = control::kPadSouth;
    south.dpad[static_cast<std::size_t>(DPad::Right)] = true;
    struct Case {
        PadFacts facts;
        std::vector<control::UiKeyCode> codes;
        std::vector<PlayerCommandKind> kinds;
    };
    const std::vector<Case> cases{
        {{.menu = true}, {control::UiKeyCode::Right, control::UiKeyCode::Enter}, {}},
        {{.no_source = true}, {control::UiKeyCode::Tab}, {}},
        {{.seek_repeat = true}, {}, {PlayerCommandKind::SeekBy, PlayerCommandKind::TogglePlay}},
        {{.steering = true}, {}, {}},
    };
    for (const Case& c : cases) {
        GamepadActions actions;
        (void)actions.on_frame(start, PadState{}, c.facts, true);
        const control::PadActions out = actions.on_frame(start + 10ms, south, c.facts, false);
        std::vector<PlayerCommandKind> kinds;
        for (const auto& command : out.commands) kinds.push_back(command.kind);
        EXPECT_EQ(out.nav_codes, c.codes);
        EXPECT_EQ(kinds, c.kinds);
    }
}

// Drives SDL's virtual joystick through the controller layer and the loop's mapping.
class VirtualGamepad : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = platform::gamepad::Gamepads::open();
        ASSERT_TRUE(opened) << opened.error().text();
        pads_.emplace(std::move(*opened));
        device_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                            SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(device_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (joystick_) SDL_JoystickClose(joystick_);
        if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
        pads_.reset();
    }
    void press(SDL_GameControllerButton button, bool down) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0), 0) << SDL_GetError();
    }

    std::optional<platform::gamepad::Gamepads> pads_;
    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

TEST_F(VirtualGamepad, TheSouthButtonTogglesPause) {
    native::shell::SharedWindowState state;
    native::shell::test::FakeShell shell;
    state.playback.pause_applies = true;
    GamepadActions actions;
    const PadFacts facts{.seek_repeat = true};
    auto now = GamepadActions::Clock::time_point{};
    const auto frame = [&] {
        now += 16ms;
        const auto polled = pads_->poll();
        if (!polled) return;
        const auto out = actions.on_frame(now, pad_state_of(polled->state), facts, polled->switched);
        control::apply_controller_commands(out.commands, state, shell, false);
    };
    frame();
    ASSERT_TRUE(pads_->poll()) << "the virtual gamepad is not seen as a controller";
    press(SDL_CONTROLLER_BUTTON_A, true);
    frame();
    EXPECT_TRUE(state.playback.paused);
    frame();  // held: no second toggle
    EXPECT_TRUE(state.playback.paused);
    press(SDL_CONTROLLER_BUTTON_A, false);
    frame();
    press(SDL_CONTROLLER_BUTTON_A, true);
    frame();
    EXPECT_FALSE(state.playback.paused);
}

}  // namespace
}  // namespace nuvra::app::render_loop::internal
