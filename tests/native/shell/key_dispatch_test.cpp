// The keyboard dispatcher's stages and tables: which key raises which field or command, in
// which mode.
#include <functional>

#include <gtest/gtest.h>

#include "native/shell/key_dispatch.h"
#include "native/shell/player_command.h"
#include "shell_fakes.h"

namespace nuvra::native::shell::test {
namespace {

struct Dispatcher {
    SharedWindowState state;
    FakeWindow window;
    FakeShell shell;
    int help_opened = 0;
    DispatchContext context{state, shell, window, [this] { ++help_opened; }};

    void press(KeyCode key, KeyEvent mods = {}) {
        mods.key = key;
        dispatch_key(mods, context);
    }
    std::vector<std::string> toast_ids() {
        std::vector<ui::toasts::QueuedToast> toasts;
        state.toast_queue.drain_into(toasts);
        std::vector<std::string> ids;
        for (const auto& t : toasts) ids.emplace_back(t.id);
        return ids;
    }
};

constexpr KeyEvent kShift{.shift = true}, kCtrl{.ctrl = true}, kAlt{.alt = true}, kRepeat{.repeat = true};

TEST(KeyDispatch, ADialogThatCapturesKeysTakesThemAll) {
    Dispatcher d;
    d.state.keys.key_capture_active = true;
    d.press(KeyCode::Escape, kRepeat);
    EXPECT_FALSE(d.state.keys.key_capture_escape);
    d.press(KeyCode::Escape);
    EXPECT_TRUE(d.state.keys.key_capture_escape);
    d.press(KeyCode::Space);
    EXPECT_EQ(d.state.keys.key_press_count, 0u);
}

TEST(KeyDispatch, AFocusedTextFieldTurnsKeysIntoEdits) {
    Dispatcher d;
    d.state.keys.text_input_focused = true;
    d.window.clipboard = "pasted";
    d.press(letter('V'), kCtrl);
    d.press(letter('V'));  // the character itself arrives as WM_CHAR
    d.press(KeyCode::Left, {.shift = true, .ctrl = true});
    d.press(KeyCode::Enter);
    d.press(KeyCode::Tab, kShift);
    const auto edits = d.state.keys.text_edit_queue.take_all();
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(std::get<std::string>(edits[0]), "pasted");
    EXPECT_EQ(std::get<TextEdit>(edits[1]), (TextEdit{.command = TextEditCommand::Left, .shift = true, .ctrl = true}));
    EXPECT_EQ(std::get<TextEdit>(edits[2]).command, TextEditCommand::Enter);
    EXPECT_EQ(d.state.keys.ui_key_queue.take_all(), (std::vector<UiKey>{UiKey::named(UiKeyCode::Tab, true)}));
    EXPECT_EQ(d.state.playback.volume, 1.0f);
    // Escape leaves the field's handling and reaches the player keys.
    d.press(KeyCode::Escape);
    EXPECT_EQ(d.state.playback.escape_requests, 1u);
}

TEST(KeyDispatch, RoutingModesSendNavigationKeysToTheUi) {
    Dispatcher d;
    d.state.keys.key_routing_mode = KeyRouting::MenuKeys;
    d.press(KeyCode::Down);
    d.press(KeyCode::Down, kShift);  // menu keys are only plain arrows and Enter: volume down
    d.press(KeyCode::Enter);
    d.press(KeyCode::Enter, kRepeat);  // a held Enter presses a menu's button once
    EXPECT_EQ(d.state.keys.ui_key_queue.take_all(),
              (std::vector<UiKey>{UiKey::named(UiKeyCode::Down), UiKey::named(UiKeyCode::Enter)}));
    EXPECT_FLOAT_EQ(d.state.playback.volume, 0.95f);
    d.state.keys.key_routing_mode = KeyRouting::Full;
    d.press(KeyCode::PageUp, kShift);
    d.press(KeyCode::Up, kAlt);
    d.press(KeyCode::Plus, kCtrl);
    d.press(letter('H'));  // characters arrive through WM_CHAR; the key does nothing here
    EXPECT_EQ(d.state.keys.ui_key_queue.take_all(),
              (std::vector<UiKey>{UiKey::named(UiKeyCode::PageUp, true), UiKey::named(UiKeyCode::AltUp),
                                  UiKey::named(UiKeyCode::ZoomIn)}));
    EXPECT_EQ(d.state.playback.ui_hide_requests, 0u);
}

TEST(KeyDispatch, TheNextChordBecomesTheHotkeyBeingSet) {
    Dispatcher d;
    d.state.hotkeys.hotkey_capture = HotkeyCapture::Diagnostics;
    d.press(KeyCode::Space);  // not a chord key: ignored, capture goes on
    EXPECT_EQ(d.state.hotkeys.hotkey_capture, HotkeyCapture::Diagnostics);
    d.press(f_key(5), {.shift = true, .ctrl = true});
    EXPECT_EQ(d.state.hotkeys.hotkey_capture, HotkeyCapture::None);
    EXPECT_EQ(shortcut_text(d.state.hotkeys.diagnostics_hotkey), "Ctrl+Shift+F5");
    EXPECT_EQ(d.window.posted_ids(), (std::vector<std::uint32_t>{message_id(AppMessage::RegisterHotkeys)}));
    // Now that chord counts diagnostics presses and goes no further; not with the UI hidden.
    d.press(f_key(5), {.shift = true, .ctrl = true});
    EXPECT_EQ(d.state.hotkeys.diagnostics_chord_count, 1u);
    d.state.ui.ui_hidden = true;
    d.press(f_key(5), {.shift = true, .ctrl = true});
    EXPECT_EQ(d.state.hotkeys.diagnostics_chord_count, 1u);
    // Escape cancels a capture, also from a text field.
    d.state.keys.text_input_focused = true;
    d.state.hotkeys.hotkey_capture = HotkeyCapture::Overlay;
    d.press(KeyCode::Escape);
    EXPECT_EQ(d.state.hotkeys.hotkey_capture, HotkeyCapture::None);
    EXPECT_EQ(d.state.hotkeys.overlay_hotkey, 0xA3u);
    EXPECT_EQ(shortcut_text(0xA3), "Ctrl+Shift+F11");
    EXPECT_EQ(chord_key(48u << 4), KeyCode::F11);
}

TEST(KeyDispatch, OnlySeekVolumeZoomAndStepKeysRepeat) {
    Dispatcher d;
    d.state.playback.duration = std::chrono::seconds(60);
    d.press(KeyCode::Right, kRepeat);
    d.press(KeyCode::Right, kRepeat);
    EXPECT_EQ(d.state.playback.seek_delta.load(), std::chrono::seconds(20));
    d.press(letter('H'), kRepeat);
    EXPECT_EQ(d.state.playback.ui_hide_requests, 0u);
    d.press(KeyCode::Left, {.shift = true, .ctrl = true});  // Ctrl wins: 60 s
    EXPECT_EQ(d.state.playback.seek_delta.load(), std::chrono::seconds(20 - 60));
}

TEST(KeyDispatch, ModesTakeTheirKeysInOrder) {
    Dispatcher d;
    d.state.calibration.calibration_active = true;
    d.press(KeyCode::Right);
    d.press(KeyCode::Right);
    d.press(KeyCode::Escape);
    d.press(KeyCode::Space);
    EXPECT_FLOAT_EQ(d.state.calibration.calibration_value, 0.1f);
    EXPECT_EQ(d.state.calibration.calibration_cancel_count, 1u);
    EXPECT_TRUE(d.state.keys.calibration_compare_held);
    EXPECT_EQ(d.state.playback.escape_requests, 0u);
    d.state.calibration.calibration_active = false;

    d.state.ui.nav_mode = NavMode::Keys;
    d.press(letter('R'));
    d.press(letter('R'), kShift);
    EXPECT_EQ(d.state.keys.nav_keys_held.load(), (NavKeys{NavKey::ShiftR}));
    d.press(letter('W'));
    EXPECT_EQ(d.state.keys.nav_keys_held.load(), (NavKeys{NavKey::ShiftR, NavKey::W}));
    d.state.ui.nav_mode = NavMode::Off;

    d.state.ui.crop_mode = true;
    d.state.playback.pause_applies = true;
    d.press(KeyCode::Space);
    EXPECT_FALSE(d.state.playback.paused);
    d.press(letter('C'));
    EXPECT_EQ(d.state.ui.crop_key_count, 1u);
}

TEST(KeyDispatch, TheSubtitleBarAndTheEditorKeepTheirKeys) {
    Dispatcher d;
    d.state.subtitle_bar.subtitle_bar_active = true;
    d.state.subtitle_bar.subtitle_nudge_enabled = true;
    d.press(KeyCode::Enter, kCtrl);
    d.press(KeyCode::Up, kShift);
    d.press(KeyCode::BracketOpen, kCtrl);
    d.press(letter('Z'), {.shift = true, .ctrl = true});
    d.press(KeyCode::Enter);  // no line picked: goes on (nothing else uses it)
    EXPECT_EQ(d.state.subtitle_bar.commit_ctrl_count, 1u);
    EXPECT_EQ(d.state.subtitle_bar.nudge_y, -10);
    EXPECT_EQ(d.state.subtitle_bar.bracket_open_count, 1u);
    EXPECT_EQ(d.state.subtitle_bar.redo_count, 1u);
    EXPECT_EQ(d.state.subtitle_bar.commit_count, 0u);
    d.state.subtitle_bar.subtitle_bar_active = false;

    d.state.editor.editor_active = true;
    d.state.playback.pause_applies = true;
    d.press(KeyCode::Space);
    EXPECT_TRUE(d.state.keys.space_held);
    EXPECT_FALSE(d.state.playback.paused);
    d.press(digit(3), kCtrl);
    EXPECT_EQ(d.state.editor.section, 3u);
    d.press(digit(0), kCtrl);
    EXPECT_EQ(d.state.editor.section, 10u);
    d.press(KeyCode::PageUp);  // global in the editor
    EXPECT_EQ(d.state.playback.item_step, -1);
    d.press(KeyCode::F11);
    EXPECT_EQ(d.shell.calls, (std::vector<std::string>{"request_fullscreen_switch"}));
    d.press(KeyCode::Tab);  // hides the tools; again shows them
    EXPECT_TRUE(d.state.editor.tools_hidden);
    d.press(KeyCode::Tab);
    EXPECT_FALSE(d.state.editor.tools_hidden);
}

TEST(KeyDispatch, AnExportBlocksPlaybackKeysWithANotice) {
    Dispatcher d;
    d.state.ui.export_running = true;
    d.state.playback.pause_applies = true;
    d.press(KeyCode::Space);
    d.press(letter('D'), kCtrl);  // Ctrl+D alone is not blocked (it saves the default format)
    EXPECT_FALSE(d.state.playback.paused);
    EXPECT_EQ(d.toast_ids(), (std::vector<std::string>{"video-export-unavailable"}));
    d.press(letter('H'));
    EXPECT_EQ(d.state.playback.ui_hide_requests, 1u);
    EXPECT_TRUE(key_blocked_during_export({.shift = true, .key = KeyCode::PageUp}));
    EXPECT_FALSE(key_blocked_during_export({.ctrl = true, .key = KeyCode::PageUp}));
    EXPECT_TRUE(key_blocked_during_export({.shift = true, .ctrl = true, .key = letter('D')}));
}

// One key press on a fresh state: the player-control field it reaches.
struct KeyCase {
    const char* name;
    KeyCode key;
    KeyEvent mods;
    std::function<std::int64_t(const SharedWindowState&)> read;
    std::int64_t expected;
};

TEST(KeyDispatch, PlayerKeysBecomeCommandsThatReachTheirFields) {
    using S = const SharedWindowState&;
    const std::vector<KeyCase> cases = {
        {"Esc", KeyCode::Escape, {}, [](S s) { return s.playback.escape_requests.load(); }, 1},
        {"H", letter('H'), {}, [](S s) { return s.playback.ui_hide_requests.load(); }, 1},
        {"S", letter('S'), {}, [](S s) { return s.playback.subtitle_cycle_requests.load(); }, 1},
        {"F12", KeyCode::F12, {}, [](S s) { return s.playback.settings_open.load(); }, 1},
        {"Ctrl+L", letter('L'), kCtrl, [](S s) { return s.playback.playlist_open.load(); }, 1},
        {"Ctrl+T", letter('T'), kCtrl, [](S s) { return s.playback.subtitle_lines_open.load(); }, 1},
        {"Ctrl+G", letter('G'), kCtrl, [](S s) { return s.playback.go_to_time_request.load(); }, 1},
        {"Ctrl+I", letter('I'), kCtrl, [](S s) { return s.playback.info_open.load(); }, 1},
        {"Ctrl+O", letter('O'), kCtrl, [](S s) { return s.playback.paused.load(); }, 1},
        {"Right", KeyCode::Right, {}, [](S s) { return s.playback.seek_delta.load().count(); }, 100'000'000},
        {"Shift+Left", KeyCode::Left, kShift, [](S s) { return s.playback.seek_delta.load().count(); }, -300'000'000},
        {"Ctrl+Right", KeyCode::Right, kCtrl, [](S s) { return s.playback.seek_delta.load().count(); }, 600'000'000},
        {"Down", KeyCode::Down, {}, [](S s) { return std::int64_t(s.playback.volume * 100 + 0.5f); }, 95},
        {"M", letter('M'), {}, [](S s) { return s.playback.muted.load(); }, 1},
        {"Shift+M", letter('M'), kShift, [](S s) { return static_cast<int>(s.playback.disc_menu_request.load()); }, 1},
        {"PageUp", KeyCode::PageUp, {}, [](S s) { return s.playback.item_step.load(); }, -1},
        {"Alt+PageDown", KeyCode::PageDown, kAlt, [](S s) { return s.playback.item_step.load(); }, 1},
        {"Ctrl+PageDown", KeyCode::PageDown, kCtrl, [](S s) { return s.playback.folder_step.load(); }, 1},
        {"Shift+PageUp", KeyCode::PageUp, kShift, [](S s) { return s.playback.chapter_step.load(); }, -1},
        {"comma", KeyCode::Comma, {}, [](S s) { return s.playback.frame_steps.load(); }, -1},
        {"period", KeyCode::Period, {}, [](S s) { return s.playback.frame_steps.load(); }, 1},
        {"Shift+period", KeyCode::Period, kShift, [](S s) { return s.playback.frame_steps.load(); }, 0},
        {"]", KeyCode::BracketClose, {}, [](S s) { return s.playback.speed_permille.load(); }, 1250},
        {"[", KeyCode::BracketOpen, kShift, [](S s) { return s.playback.speed_permille.load(); }, 750},
        {"Alt+Left", KeyCode::Left, kAlt, [](S s) { return s.playback.depth_nudge.load(); }, -1},
        {"Alt+Right", KeyCode::Right, kAlt, [](S s) { return s.playback.depth_nudge.load(); }, 1},
        {"Alt+Up", KeyCode::Up, kAlt, [](S s) { return s.playback.convergence_nudge.load(); }, 1},
        {"Alt+Down", KeyCode::Down, kAlt, [](S s) { return s.playback.convergence_nudge.load(); }, -1},
        {"Space", KeyCode::Space, {}, [](S s) { return s.playback.paused.load(); }, 1},
        {"F7", f_key(7), {}, [](S s) { return static_cast<int>(s.playback.display_flag_override.load()); }, 1},
    };
    for (const KeyCase& c : cases) {
        Dispatcher d;
        d.state.playback.duration = std::chrono::hours(1);  // every seek lands inside
        d.state.playback.pause_applies = true;
        d.state.view.media_open = true;
        d.press(c.key, c.mods);
        EXPECT_EQ(c.read(d.state), c.expected) << c.name;
    }
}

TEST(KeyDispatch, PlayerKeysWithHeldAndRepeatedKeys) {
    Dispatcher d;
    PlayerControl& p = d.state.playback;
    // Delete starts a hold-to-delete; Escape cancels it, a second Escape is an Escape.
    d.press(KeyCode::Delete);
    d.press(KeyCode::Escape);
    EXPECT_EQ(p.escape_requests, 0u);
    EXPECT_EQ(d.state.ui.delete_request_count, 1u);
    d.press(KeyCode::Escape);
    EXPECT_EQ(p.escape_requests, 1u);
    // Alt+Up: steps of 1 for ten repeats, then of 10; a fresh press starts over.
    d.press(KeyCode::Up, kAlt);
    for (int i = 0; i < 12; ++i) d.press(KeyCode::Up, {.repeat = true, .alt = true});
    EXPECT_EQ(p.convergence_nudge, 1 + 10 + 2 * 10);
    d.press(KeyCode::Down, kAlt);
    EXPECT_EQ(p.convergence_nudge, 1 + 10 + 2 * 10 - 1);
    // Holding Right in a still-picture playlist steps one entry per press, not per repeat.
    p.seek_steps_items = true;
    p.item_step = 0;
    d.press(KeyCode::Right);
    EXPECT_EQ(p.item_step.exchange(0), 1);
    d.press(KeyCode::Right, kRepeat);
    EXPECT_EQ(p.item_step, 0);
    p.seek_steps_items = false;
    d.press(KeyCode::Backspace);
    EXPECT_EQ(p.speed_permille, 1000u);
    d.press(KeyCode::F1);
    EXPECT_EQ(d.help_opened, 1);
    d.press(KeyCode::F12);
    EXPECT_TRUE(p.settings_open);
    d.press(letter('F'), kCtrl);  // with the settings up, Ctrl+F is the panel's
    EXPECT_TRUE(d.state.ui.f12_ctrl_f_request);
    d.toast_ids();
    d.press(letter('F'));
    EXPECT_EQ(d.toast_ids(), (std::vector<std::string>{"fullscreen-key-retired"}));
    d.state.output.fullscreen_output_mode = OutputMode::FramePacked;
    d.press(letter('F'));
    EXPECT_TRUE(d.toast_ids().empty());
    d.press(letter('O'), kCtrl);
    EXPECT_TRUE(p.paused);
    EXPECT_EQ(d.state.ui.open_dialog_request.get(), OpenDialogKind::File);
    d.press(letter('V'));
    EXPECT_TRUE(d.state.output.ui_3d_windowed);
    EXPECT_EQ(d.toast_ids(), (std::vector<std::string>{"overlay-mode"}));
    d.state.output.output_mode = OutputMode::MonoLeft;
    d.press(letter('V'));
    EXPECT_TRUE(d.state.output.ui_3d_windowed);
    d.press(letter('L'));
    EXPECT_TRUE(d.state.wheel.lkey_held);
    d.press(letter('S'), kCtrl);
    EXPECT_EQ(d.state.ui.save_key_count, 1u);
    d.state.ui.ui_hidden = true;  // P stays shut over the hidden UI unless allowed there
    d.press(letter('P'));
    EXPECT_FALSE(d.state.ui.p_panel_shown);
    d.state.ui.p_panel_over_hidden_ui = true;
    d.press(letter('P'));
    EXPECT_TRUE(d.state.ui.p_panel_shown);
}

}  // namespace
}  // namespace nuvra::native::shell::test
