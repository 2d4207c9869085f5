// The window procedure fed with messages: what it leaves in the shared window state for the
// render thread, what it asks of its window, and what it posts.
#include <gtest/gtest.h>

#include "launch/handover.h"
#include "launch/launch.h"
#include "shell_fakes.h"

namespace nuvra::native::shell::test {
namespace {

using pw::point_lparam;

TEST(WndProc, DoesOnlyDefaultProcessingUntilTheStateIsPublished) {
    ProcedureFixture f;
    f.send(pw::WM_SIZE, 0, pw::size_lparam(800, 600));
    f.send(pw::WM_LBUTTONDOWN, 0, point_lparam(5, 5));
    EXPECT_EQ(f.window.defaulted, (std::vector<std::uint32_t>{pw::WM_SIZE, pw::WM_LBUTTONDOWN}));
    EXPECT_FALSE(f.window.captured);
    SharedWindowState& state = f.publish();
    f.send(pw::WM_SIZE, 0, pw::size_lparam(800, 600));
    EXPECT_EQ(state.window.client_size.load(), (Extent{800, 600}));
}

TEST(WndProc, ANonZeroSizeWaitsBrieflyForTheRenderThreadAndMinimisingDoesNot) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    f.window.during_pump = [&] { state.window.resize_presented = state.window.resize_requests.load(); };
    f.send(pw::WM_SIZE, 0, pw::size_lparam(1280, 720));
    EXPECT_EQ(state.window.resize_requests, 1u);
    EXPECT_EQ(f.window.pumps, 1);
    EXPECT_TRUE(state.window.window_placement_known);
    EXPECT_EQ(state.window.window_extent.load().width, 640u);  // the window's outer rectangle

    f.window.minimized = true;
    f.send(pw::WM_SIZE, pw::SIZE_MINIMIZED, pw::size_lparam(0, 0));
    EXPECT_TRUE(state.window.client_size_zero);
    EXPECT_EQ(state.window.resize_requests, 1u);
    EXPECT_EQ(f.window.pumps, 1);
    // While the output popup shows the input, resizes do not wait.
    f.window.minimized = false;
    state.output.popup_owns_input = true;
    f.send(pw::WM_SIZE, 0, pw::size_lparam(1024, 768));
    EXPECT_EQ(f.window.pumps, 1);
    EXPECT_FALSE(state.window.client_size_zero);
}

TEST(WndProc, EveryPressGetsExactlyOneRelease) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    state.window.client_size = Extent{1920, 1080};
    ButtonBlock& b = state.buttons;
    f.send(pw::WM_LBUTTONDOWN, 0, point_lparam(100, 200));
    EXPECT_TRUE(f.window.captured);
    f.send(pw::WM_MOUSEMOVE, 0, point_lparam(300, 400));
    // Another window takes the mouse: one synthetic release at the last pointer position.
    f.send(pw::WM_CAPTURECHANGED);
    EXPECT_EQ(b.left_up_count, 1u);
    EXPECT_EQ(b.left_release_count, 1u);
    EXPECT_EQ(b.left_release_pos.load(), state.pointer.pointer_pos.load());
    f.send(pw::WM_CAPTURECHANGED);
    EXPECT_EQ(b.left_up_count, 1u);
    // A real release gives back the capture (which sends WM_CAPTURECHANGED) and counts once.
    f.send(pw::WM_RBUTTONDOWN, 0, point_lparam(1, 1));
    f.send(pw::WM_RBUTTONUP, 0, point_lparam(1, 1));
    EXPECT_EQ(b.right_down_count, 1u);
    EXPECT_EQ(b.right_up_count, 1u);
    EXPECT_FALSE(f.window.captured);
    // A double click: two presses, the second counted as a double click.
    f.send(pw::WM_LBUTTONDOWN, 0, point_lparam(10, 10));
    f.send(pw::WM_LBUTTONUP, 0, point_lparam(10, 10));
    f.send(pw::WM_LBUTTONDBLCLK, 0, point_lparam(10, 10));
    f.send(pw::WM_LBUTTONUP, 0, point_lparam(10, 10));
    EXPECT_EQ(b.left_down_count, 3u);
    EXPECT_EQ(b.left_click_down_count, 2u);
    EXPECT_EQ(b.left_double_count, 1u);
    EXPECT_EQ(b.left_up_count, 3u);
    EXPECT_EQ(b.left_release_count, 3u);
}

TEST(WndProc, TheActivatingClickIsMarked) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    f.send(pw::WM_MOUSEACTIVATE, 0, pw::kClientLeftPressActivation);
    f.send(pw::WM_LBUTTONDOWN, 0, point_lparam(1, 1));
    EXPECT_TRUE(state.pointer.left_press_activated);
    f.send(pw::WM_LBUTTONUP, 0, point_lparam(1, 1));
    f.send(pw::WM_LBUTTONDOWN, 0, point_lparam(1, 1));
    EXPECT_FALSE(state.pointer.left_press_activated);
}

TEST(WndProc, TheClickGateOpensOnARealMoveOrAFreshButton) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    state.window.client_size = Extent{1920, 1080};  // UI units equal pixels at this size
    f.send(pw::WM_MOUSEMOVE, 0, point_lparam(100, 100));
    state.pointer.click_gate = true;
    f.send(pw::WM_MOUSEMOVE, 0, point_lparam(101, 101));  // 2 units: still held back
    EXPECT_TRUE(state.pointer.click_gate);
    f.send(pw::WM_MOUSEMOVE, 0, point_lparam(102, 101));  // 3 units
    EXPECT_FALSE(state.pointer.click_gate);

    state.pointer.click_gate = true;
    ++state.buttons.left_down_count;  // a left press still outstanding: everything is swallowed
    f.send(pw::WM_RBUTTONDOWN, 0, point_lparam(1, 1));
    EXPECT_EQ(state.buttons.right_down_count, 0u);
    ++state.buttons.left_up_count;
    f.send(pw::WM_MOUSEWHEEL, pw::wheel_wparam(120));  // a fresh event passes and opens the gate
    EXPECT_EQ(state.wheel.wheel_delta, 120);
    EXPECT_FALSE(state.pointer.click_gate);
}

TEST(WndProc, TheLKeyTurnsTheWheelIntoItsValue) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    f.send(pw::WM_KEYDOWN, 'L');
    f.send(pw::WM_MOUSEWHEEL, pw::wheel_wparam(120));
    f.send(pw::WM_MOUSEWHEEL, pw::wheel_wparam(60));
    f.send(pw::WM_MOUSEWHEEL, pw::wheel_wparam(60));
    EXPECT_FLOAT_EQ(state.wheel.lkey_value, 1.0f);  // two notches: +0.5 each
    EXPECT_EQ(state.wheel.wheel_delta, 0);
    f.send(pw::WM_KEYUP, 'L');
    EXPECT_FLOAT_EQ(state.wheel.lkey_value, 1.0f);  // a hold with the wheel keeps it
    f.tap('L');
    EXPECT_FLOAT_EQ(state.wheel.lkey_value, 0.0f);  // a tap resets
    f.send(pw::WM_KEYDOWN, 'L');
    for (int i = 0; i < 10; ++i) f.send(pw::WM_MOUSEWHEEL, pw::wheel_wparam(120));
    EXPECT_FLOAT_EQ(state.wheel.lkey_value, 3.0f);  // capped
}

TEST(WndProc, ClientPointsMapToUiCoordinates) {
    SharedWindowState state;
    state.window.client_size = Extent{3840, 2160};
    state.output.output_mode = OutputMode::SbsFull;
    state.output.ui_3d_windowed = true;
    EXPECT_EQ(client_to_ui(&state, 1.0f, 1920, 1080), (Point{427, 480}));
    state.window.client_size = Extent{1920, 2205};
    state.output.output_mode = OutputMode::Katanga;
    EXPECT_EQ(client_to_ui(&state, 1.0f, 960, 1102), (Point{853, 480}));
    state.output.output_mode = OutputMode::MonoLeft;  // one eye fills the window whatever the 3D flag says
    state.window.client_size = Extent{1920, 1080};
    EXPECT_EQ(client_to_ui(&state, 1.0f, 960, 540), (Point{853, 480}));
    EXPECT_EQ(client_to_ui(nullptr, 1.0f, 7, 9), (Point{7, 9}));
}

TEST(WndProc, AltChordsGoToTheSystemUnlessTheProgramUsesThem) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    const pw::KeyModifiers alt{.alt = true};
    f.send(pw::WM_SYSKEYDOWN, pw::vk::F1 + 3, pw::key_lparam(0, true, false, false), alt);  // Alt+F4
    EXPECT_EQ(f.window.defaulted.back(), pw::WM_SYSKEYDOWN);
    EXPECT_EQ(state.keys.key_press_count, 0u);
    f.window.defaulted.clear();
    f.send(pw::WM_SYSKEYDOWN, pw::vk::LEFT, pw::key_lparam(0, true, false, false), alt);  // Alt+Left
    EXPECT_TRUE(f.window.defaulted.empty());
    EXPECT_EQ(state.keys.key_press_count, 1u);
    EXPECT_EQ(state.playback.depth_nudge, -1);
    f.send(pw::WM_SYSKEYDOWN, pw::vk::F10, pw::key_lparam(0, false, false, false));  // F10: an event, passed on
    EXPECT_EQ(state.keys.key_press_count, 2u);
    EXPECT_EQ(f.window.defaulted.back(), pw::WM_SYSKEYDOWN);
}

TEST(WndProc, TypedCharactersGoToTheTextFieldOrBecomeBracketKeys) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    f.send(pw::WM_CHAR, '[');
    EXPECT_EQ(state.playback.speed_permille, 750u);  // speed down, with its toast
    std::vector<ui::toasts::QueuedToast> toasts;
    state.toast_queue.drain_into(toasts);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].id, "playback-speed");
    EXPECT_NE(toasts[0].text.find("0.75x"), std::string::npos) << toasts[0].text;
    EXPECT_EQ(f.send(pw::WM_CHAR, 'x'), 0);
    EXPECT_EQ(f.window.defaulted.back(), pw::WM_CHAR);  // not consumed outside a text field

    state.keys.text_input_focused = true;
    f.send(pw::WM_CHAR, '[');
    f.send(pw::WM_CHAR, 0xD83D);
    f.send(pw::WM_CHAR, 0xDE00);
    f.send(pw::WM_CHAR, 0xDE00);  // a lone low surrogate is dropped
    f.send(pw::WM_CHAR, 0x08);    // a control character too
    const auto edits = state.keys.text_edit_queue.take_all();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(std::get<TextEdit>(edits[0]).character, U'[');
    EXPECT_EQ(std::get<TextEdit>(edits[1]).character, U'\U0001F600');
}

TEST(WndProc, LosingTheFocusForgetsHeldKeys) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    f.send(pw::WM_KEYDOWN, pw::vk::SHIFT);
    f.send(pw::WM_KEYDOWN, pw::vk::DELETE_KEY);
    EXPECT_TRUE(state.keys.shift_held && state.keys.delete_held);
    f.send(pw::WM_SETFOCUS);
    f.send(pw::WM_KILLFOCUS);
    EXPECT_FALSE(state.keys.shift_held || state.keys.delete_held);
    EXPECT_EQ(state.pointer.keyboard_focus, FocusedWindow::None);
}

TEST(WndProc, CloseEndsTheWindowUnlessTheRenderThreadHoldsIt) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    state.window.close_hold = true;
    f.send(pw::WM_CLOSE);
    EXPECT_TRUE(state.window.close_pending);
    EXPECT_FALSE(state.window.closing || f.window.destroyed);
    state.window.close_hold = false;
    f.send(pw::WM_CLOSE);
    EXPECT_TRUE(state.window.closing);
    EXPECT_TRUE(f.window.destroyed);
    EXPECT_EQ(f.window.quit_code, std::optional<int>(0));
}

TEST(WndProc, AWindowDestroyedFromOutsideEndsTheRenderLoopAndExposuresAskForAFrame) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    f.send(pw::WM_PAINT);
    f.send(pw::WM_PAINT);
    EXPECT_EQ(state.window.paint_requests, 2u);
    f.send(pw::WM_DESTROY);  // another program destroyed the window: no WM_CLOSE came first
    EXPECT_TRUE(state.window.closing);
    EXPECT_EQ(f.window.quit_code, std::optional<int>(0));
}

TEST(WndProc, TheFatalCloseShowsThePendingReportAndDestroysTheWindow) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    f.send(message_id(AppMessage::FatalClose));
    EXPECT_TRUE(state.window.closing);
    EXPECT_EQ(f.fatal_messages_shown, 1);
    EXPECT_TRUE(f.window.destroyed);
    EXPECT_EQ(f.window.quit_code, std::optional<int>(0));
}

pw::Message handover(const launch::LaunchRequest& request, std::uint64_t tag = launch::kHandoverTag) {
    pw::Message message;
    message.id = pw::WM_COPYDATA;
    message.payload = pw::CopyData{tag, launch::encode_handover(request)};
    return message;
}

TEST(WndProc, AHandOverQueuesItsPathsAndComesToTheFront) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    EXPECT_EQ(f.send(handover({.paths = {"/v/a.mkv"}}, 0x1234)), 0);  // a foreign tag: default
    EXPECT_EQ(f.window.defaulted.back(), pw::WM_COPYDATA);
    EXPECT_EQ(f.send(handover({})), 1);  // no bytes: accepted, nothing to do
    EXPECT_TRUE(state.inbox.empty());

    EXPECT_EQ(f.send(handover({.paths = {"/v/a.mkv"}, .fullscreen = true})), 1);
    auto requests = state.inbox.take_all();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].entries, (std::vector<OpenEntry>{{"/v/a.mkv", true}}));
    EXPECT_EQ(requests[0].placement, OpenPlacement::Open);
    EXPECT_EQ(f.window.posted_ids(), (std::vector<std::uint32_t>{message_id(AppMessage::FullscreenRequest)}));
    EXPECT_EQ(f.window.posted[0].wparam, 1u);  // enter fullscreen, never leave it
    EXPECT_NE(std::find(f.window.calls.begin(), f.window.calls.end(), "front"), f.window.calls.end());

    // Several items with a link: the link is left out (links open only on their own).
    f.send(handover({.paths = {"/v/a.mkv", "nuvra://open?url=https%3A%2F%2Fe.org%2Fs.m3u8", "/v/b.mkv"}, .shuffle = true}));
    requests = state.inbox.take_all();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].entries.size(), 2u);
    EXPECT_EQ(requests[0].placement, OpenPlacement::OpenShuffled);
    EXPECT_TRUE(f.questions.empty());
    launch::take_hide_ui_at_start();
    f.send(handover({.hide_ui = true}));
    EXPECT_TRUE(launch::take_hide_ui_at_start());
}

TEST(WndProc, AHandedOverLinkOpensOnlyWhenTheUserAgrees) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    const std::string link = "nuvra://open?url=https%3A%2F%2Fe.org%2Fs.m3u8&referer=https%3A%2F%2Fsite";
    f.send(handover({.paths = {link}}));
    EXPECT_EQ(f.questions.size(), 1u);
    EXPECT_TRUE(state.inbox.empty());
    f.agree_to_links = true;
    f.send(handover({.paths = {link}}));
    const auto requests = state.inbox.take_all();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].is_link);
    EXPECT_EQ(requests[0].entries[0].text, link);
    f.send(handover({.paths = {"nuvra://open?url=file%3A%2F%2F%2Fetc%2Fpasswd"}}));  // refused before asking
    EXPECT_EQ(f.questions.size(), 2u);
    EXPECT_TRUE(state.inbox.empty());
}

TEST(WndProc, DroppedFilesAreQueuedAndCtrlInsertsThem) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    pw::Message drop;
    drop.id = pw::WM_DROPFILES;
    drop.payload = pw::DroppedFiles{{"/v/a b.mkv", "/v/c"}};
    f.send(drop);
    drop.modifiers.ctrl = true;
    f.send(drop);
    const auto requests = state.inbox.take_all();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].placement, OpenPlacement::Open);
    EXPECT_EQ(requests[0].entries[0].text, "/v/a b.mkv");
    EXPECT_EQ(requests[1].placement, OpenPlacement::InsertAtSlot);
    EXPECT_EQ(requests[1].drop_panel, std::nullopt);  // the render window itself
}

TEST(WndProc, MediaKeysChangePlaybackUnlessADialogTakesTheKeys) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    EXPECT_EQ(f.send(pw::WM_APPCOMMAND, 0, pw::appcommand_lparam(pw::APPCOMMAND_MEDIA_NEXTTRACK)), 1);
    EXPECT_EQ(state.playback.item_step, 1);
    state.playback.pause_applies = true;
    f.send(pw::WM_APPCOMMAND, 0, pw::appcommand_lparam(pw::APPCOMMAND_MEDIA_PLAY_PAUSE));
    EXPECT_TRUE(state.playback.paused);
    f.send(pw::WM_APPCOMMAND, 0, pw::appcommand_lparam(pw::APPCOMMAND_MEDIA_STOP));
    EXPECT_EQ(state.playback.escape_requests, 1u);
    state.keys.key_capture_active = true;
    f.send(pw::WM_APPCOMMAND, 0, pw::appcommand_lparam(pw::APPCOMMAND_MEDIA_PREVIOUSTRACK));
    EXPECT_EQ(state.playback.item_step, 1);
    EXPECT_EQ(f.send(pw::WM_APPCOMMAND, 0, pw::appcommand_lparam(8)), 0);  // not a media command
}

TEST(WndProc, HotkeysRegisterTheOverlayChordAndTheDiagnosticsChordOnlyWithTheOverlay) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    f.send(message_id(AppMessage::RegisterHotkeys));
    ASSERT_EQ(f.window.hotkeys.size(), 1u);
    const pw::HotkeyChord overlay = f.window.hotkeys.at(1);
    EXPECT_EQ(overlay.virtual_key, pw::vk::F1 + 10);
    EXPECT_TRUE(overlay.modifiers.ctrl && overlay.modifiers.shift && !overlay.modifiers.alt);
    state.output.overlay_on = true;
    f.send(message_id(AppMessage::RegisterHotkeys));
    EXPECT_EQ(f.window.hotkeys.at(2).virtual_key, 'P');
    f.send(message_id(AppMessage::UnregisterHotkeys));
    EXPECT_TRUE(f.window.hotkeys.empty());

    f.window.hotkey_results[1] = fail(ErrorKind::PermissionDenied, "held elsewhere");
    state.output.overlay_on = false;
    f.send(message_id(AppMessage::RegisterHotkeys));
    std::vector<ui::toasts::QueuedToast> toasts;
    state.toast_queue.drain_into(toasts);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].id, "hotkey-overlay");
    EXPECT_NE(toasts[0].text.find("Ctrl+Shift+F11"), std::string::npos);
    f.window.hotkey_results[1] = fail(ErrorKind::Unsupported, "no X11");  // Wayland: a log line, no toast
    f.send(message_id(AppMessage::RegisterHotkeys));
    state.toast_queue.drain_into(toasts);
    EXPECT_EQ(toasts.size(), 1u);

    f.send(pw::WM_HOTKEY, 2);
    EXPECT_EQ(state.hotkeys.diagnostics_chord_count, 1u);
    state.ui.ui_hidden = true;
    f.send(pw::WM_HOTKEY, 2);
    EXPECT_EQ(state.hotkeys.diagnostics_chord_count, 1u);
}

TEST(WndProc, TheOverlayChordSwitchesClickThroughOnlyWhileAScreenIsShared) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    f.send(pw::WM_HOTKEY, 1);
    EXPECT_FALSE(state.output.overlay_on);
    EXPECT_FALSE(f.window.click_through);
    EXPECT_EQ(take_toast_texts(state.toast_queue),
              std::vector<std::string>{"overlay-passthrough: Click-through overlay only works while sharing a screen or window."});

    state.output.screen_sharing = true;
    f.send(pw::WM_HOTKEY, 1);
    EXPECT_TRUE(state.output.overlay_on);
    EXPECT_TRUE(f.window.click_through);
    EXPECT_EQ(f.window.hotkeys.count(2), 1u);  // the diagnostics chord comes with the overlay
    EXPECT_EQ(take_toast_texts(state.toast_queue),
              std::vector<std::string>{"overlay-passthrough: Click-through overlay on. Press Ctrl+Shift+F11 to switch off."});

    // A refused switch keeps the state; switching off works whatever the source.
    f.window.click_through_result = fail(ErrorKind::Unsupported, "no X11");
    f.send(pw::WM_HOTKEY, 1);
    EXPECT_TRUE(state.output.overlay_on);
    EXPECT_EQ(take_toast_texts(state.toast_queue),
              std::vector<std::string>{"overlay-passthrough: Could not switch click-through overlay state - see the log."});
    f.window.click_through_result.reset();
    state.output.screen_sharing = false;
    f.window.calls.clear();
    f.send(pw::WM_HOTKEY, 1);
    EXPECT_FALSE(state.output.overlay_on);
    EXPECT_FALSE(f.window.click_through);
    EXPECT_EQ(f.window.calls, (std::vector<std::string>{"click-through off", "front"}));
    EXPECT_EQ(f.window.hotkeys.count(2), 0u);
    EXPECT_EQ(take_toast_texts(state.toast_queue), std::vector<std::string>{"overlay-passthrough: Click-through overlay off."});
}

TEST(WndProc, TaskbarProgressShowsChangesOnlyAndAttentionOnlyWhileInactive) {
    ProcedureFixture f;
    SharedWindowState& state = f.publish();
    using Kind = TaskbarProgress::Kind;
    const auto progress = [&](std::uint64_t wparam, std::int64_t lparam) {
        pw::Message message = app_message(AppMessage::TaskbarProgress, wparam);
        message.lparam = lparam;
        f.procedure.handle(message);
    };
    progress(2, 70'000);
    progress(2, 70'000);  // the same again: shown once
    progress(2, -5);
    progress(1, 0);
    progress(3, 0);       // attention while active: none
    state.pointer.app_active = true;
    f.send(pw::WM_ACTIVATEAPP, 0);
    progress(3, 0);
    f.send(pw::WM_ACTIVATEAPP, 1);  // becoming active clears it
    progress(9, 0);                 // none again: nothing new
    EXPECT_EQ(f.taskbar, (std::vector<TaskbarProgress>{{Kind::Value, 1000},
                                                      {Kind::Value, 0},
                                                      {Kind::Indeterminate, 0},
                                                      {Kind::None, 0},
                                                      {Kind::Attention, 0},
                                                      {Kind::None, 0}}));
}

TEST(WndProc, DisplayChangesAreCountedEvenBeforeTheState) {
    ProcedureFixture f;
    f.send(pw::WM_DISPLAYCHANGE);
    f.publish();
    f.send(pw::WM_DISPLAYCHANGE);
    EXPECT_EQ(f.context->display_change_count, 2u);
}

TEST(WndProc, MinimiseAndRestoreComeFromTheRenderThread) {
    ProcedureFixture f;
    f.publish();
    f.send(message_id(AppMessage::SetMinimized), 1);
    EXPECT_TRUE(f.window.minimized);
    f.send(message_id(AppMessage::SetMinimized), 0);
    EXPECT_FALSE(f.window.minimized);
}

}  // namespace
}  // namespace nuvra::native::shell::test
