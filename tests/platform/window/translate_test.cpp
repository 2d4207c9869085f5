// SDL events in, window messages out: the translation the window procedure relies on, fed with
// hand-made SDL events (no display needed).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/window/internal/translate.h"

namespace nuvra::platform::window::internal {
namespace {

using Clock = TranslatorState::Clock;

SDL_Event key_event(Uint32 type, SDL_Keycode symbol, SDL_Scancode scan_code, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.sym = symbol;
    event.key.keysym.scancode = scan_code;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat;
    return event;
}

SDL_Event button_event(Uint32 type, Uint8 button, Uint8 clicks, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event window_event(Uint8 what, int data1 = 0, int data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

std::vector<std::uint32_t> ids(const std::vector<Message>& messages) {
    std::vector<std::uint32_t> out;
    for (const Message& m : messages) out.push_back(m.id);
    return out;
}

TEST(Translate, KeysBecomeKeyMessagesWithWin32Parameters) {
    TranslatorState state;
    const WindowSnapshot window;
    // Alt held: a system key, Alt in bit 29.
    auto alt_left = translate_event(key_event(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LALT), state, window);
    ASSERT_EQ(alt_left.size(), 1u);
    EXPECT_EQ(alt_left[0].id, WM_SYSKEYDOWN);
    EXPECT_EQ(alt_left[0].wparam, vk::LEFT);
    EXPECT_TRUE(alt_left[0].modifiers.alt);
    EXPECT_TRUE((alt_left[0].lparam >> 29) & 1);
    // F10 alone is a system key too; a repeat sets bit 30.
    auto f10 = translate_event(key_event(SDL_KEYDOWN, SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, 1), state, window);
    EXPECT_EQ(f10[0].id, WM_SYSKEYDOWN);
    EXPECT_TRUE(key_was_down(f10[0].lparam));
    // The key beside Enter carries scan code 0x2B.
    auto oem = translate_event(key_event(SDL_KEYDOWN, SDLK_BACKSLASH, SDL_SCANCODE_NONUSHASH), state, window);
    EXPECT_EQ(oem[0].id, WM_KEYDOWN);
    EXPECT_EQ(key_scan_code(oem[0].lparam), kOemKeyScanCode);
    auto up = translate_event(key_event(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL), state, window);
    EXPECT_EQ(up[0].id, WM_KEYUP);
    EXPECT_EQ(up[0].wparam, 'A');
    EXPECT_TRUE(up[0].modifiers.ctrl);
    // Media keys arrive as media commands, once per press.
    auto play = translate_event(key_event(SDL_KEYDOWN, SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY), state, window);
    ASSERT_EQ(play.size(), 1u);
    EXPECT_EQ(play[0].id, WM_APPCOMMAND);
    EXPECT_EQ(appcommand_of(play[0].lparam), APPCOMMAND_MEDIA_PLAY_PAUSE);
    EXPECT_TRUE(translate_event(key_event(SDL_KEYUP, SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY), state, window).empty());
}

TEST(Translate, VirtualKeysFollowTheLayoutForLettersAndThePositionForDigits) {
    EXPECT_EQ(virtual_key_for(SDLK_q, SDL_SCANCODE_A), 'Q');        // AZERTY: the A position types q
    EXPECT_EQ(virtual_key_for(0x444, SDL_SCANCODE_A), 'A');          // a Cyrillic letter: by position
    EXPECT_EQ(virtual_key_for(SDLK_AMPERSAND, SDL_SCANCODE_1), '1');  // AZERTY top row
    EXPECT_EQ(virtual_key_for(SDLK_PLUS, SDL_SCANCODE_RIGHTBRACKET), vk::OEM_PLUS);
    EXPECT_EQ(virtual_key_for(SDLK_F12, SDL_SCANCODE_F12), vk::F12);
    EXPECT_EQ(virtual_key_for(SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK), kUnmappedVirtualKey);
}

TEST(Translate, ButtonsDoubleClicksAndTheActivatingClick) {
    TranslatorState state;
    WindowSnapshot window{.now = Clock::now()};
    translate_event(window_event(SDL_WINDOWEVENT_FOCUS_GAINED), state, window);
    // The first left press right after the focus came is the activating click.
    EXPECT_EQ(ids(translate_event(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 10, 20), state, window)),
              (std::vector<std::uint32_t>{WM_MOUSEACTIVATE, WM_LBUTTONDOWN}));
    EXPECT_EQ(ids(translate_event(button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 10, 20), state, window)),
              (std::vector<std::uint32_t>{WM_LBUTTONUP}));
    const auto second = translate_event(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, -3, 7), state, window);
    ASSERT_EQ(ids(second), (std::vector<std::uint32_t>{WM_LBUTTONDBLCLK}));
    EXPECT_EQ(lparam_x(second[0].lparam), -3);
    EXPECT_EQ(lparam_y(second[0].lparam), 7);
    EXPECT_EQ(ids(translate_event(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 2, 0, 0), state, window)),
              (std::vector<std::uint32_t>{WM_RBUTTONDBLCLK}));
    EXPECT_EQ(ids(translate_event(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 2, 0, 0), state, window)),
              (std::vector<std::uint32_t>{WM_MBUTTONDOWN}));
    // A press long after the focus came only presses.
    translate_event(window_event(SDL_WINDOWEVENT_FOCUS_LOST), state, window);
    translate_event(window_event(SDL_WINDOWEVENT_FOCUS_GAINED), state, window);
    window.now += std::chrono::seconds(2);
    EXPECT_EQ(ids(translate_event(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 0, 0), state, window)),
              (std::vector<std::uint32_t>{WM_LBUTTONDOWN}));
}

TEST(Translate, AnExposureAsksForAPaint) {
    TranslatorState state;
    EXPECT_EQ(ids(translate_event(window_event(SDL_WINDOWEVENT_EXPOSED), state, {})), (std::vector<std::uint32_t>{WM_PAINT}));
}

TEST(Translate, LosingTheFocusWhileCapturedEndsTheCaptureFirst) {
    TranslatorState state;
    state.has_capture = true;
    EXPECT_EQ(ids(translate_event(window_event(SDL_WINDOWEVENT_FOCUS_LOST), state, {})),
              (std::vector<std::uint32_t>{WM_CAPTURECHANGED, WM_KILLFOCUS, WM_ACTIVATEAPP}));
    EXPECT_FALSE(state.has_capture);
}

TEST(Translate, WindowEventsSizesWheelAndText) {
    TranslatorState state;
    const WindowSnapshot window{.client_width = 800, .client_height = 600};
    const auto sized = translate_event(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 768), state, window);
    EXPECT_EQ(sized[0].id, WM_SIZE);
    EXPECT_EQ(sized[0].lparam, size_lparam(1024, 768));
    EXPECT_EQ(translate_event(window_event(SDL_WINDOWEVENT_MINIMIZED), state, window)[0].lparam, 0);
    EXPECT_EQ(translate_event(window_event(SDL_WINDOWEVENT_RESTORED), state, window)[0].lparam, size_lparam(800, 600));
    EXPECT_EQ(translate_event(window_event(SDL_WINDOWEVENT_CLOSE), state, window)[0].id, WM_CLOSE);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    wheel.wheel.preciseY = -1.5f;  // a fine-grained wheel
    EXPECT_EQ(wheel_delta(translate_event(wheel, state, window)[0].wparam), -180);

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "a\xF0\x9F\x98\x80");  // "a" and U+1F600: a surrogate pair
    std::vector<std::uint64_t> units;
    for (const Message& m : translate_event(text, state, window)) units.push_back(m.wparam);
    EXPECT_EQ(units, (std::vector<std::uint64_t>{0x61, 0xD83D, 0xDE00}));
}

TEST(Translate, ADropOfSeveralFilesIsOneMessageWithTheModifiersOfItsEnd) {
    TranslatorState state;
    SDL_Event begin{};
    begin.type = SDL_DROPBEGIN;
    EXPECT_TRUE(translate_event(begin, state, {}).empty());
    std::string first = "/tmp/a b.mkv", second = "/tmp/c.mkv";
    for (std::string* path : {&first, &second}) {
        SDL_Event file{};
        file.type = SDL_DROPFILE;
        file.drop.file = path->data();
        EXPECT_TRUE(translate_event(file, state, {}).empty());
    }
    SDL_Event complete{};
    complete.type = SDL_DROPCOMPLETE;
    const auto dropped = translate_event(complete, state, {.modifiers = {.ctrl = true}});
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].id, WM_DROPFILES);
    EXPECT_TRUE(dropped[0].modifiers.ctrl);
    EXPECT_EQ(std::get<DroppedFiles>(dropped[0].payload).paths, (std::vector<std::string>{first, second}));
    EXPECT_TRUE(translate_event(complete, state, {}).empty());  // an empty drop gives nothing
}

}  // namespace
}  // namespace nuvra::platform::window::internal
