// The render loop's side of the player-control block: key presses through the dispatcher become
// commands, the commands move counters and accumulators, and the loop takes them once a frame.
#include <functional>

#include <gtest/gtest.h>

#include "app/render_loop/control/player_requests.h"
#include "app/render_loop/control/settings_sync.h"
#include "keyed_state.h"
#include "settings/writer.h"

namespace nuvra::app::render_loop::control {
namespace {

using native::shell::KeyCode;
using native::shell::KeyEvent;
using native::shell::letter;
using native::shell::PanelKind;
using native::shell::PlayerCommandKind;

struct Loop : test::KeyedState {
    PlayerRequestReader reader{state.playback};
};

TEST(PlayerRequests, KeyPressesReachTheLoopAsRequests) {
    struct Case {
        const char* name;
        std::vector<std::pair<KeyCode, KeyEvent>> presses;
        PlayerRequests expected;
    };
    const KeyEvent none{}, shift{.shift = true}, ctrl{.ctrl = true};
    const std::vector<Case> cases = {
        {"Esc twice between frames acts once", {{KeyCode::Escape, none}, {KeyCode::Escape, none}}, {.escape = true}},
        {"H", {{letter('H'), none}}, {.toggle_ui_hidden = true}},
        {"S", {{letter('S'), none}}, {.cycle_subtitles = true}},
        {"Right then Shift+Left", {{KeyCode::Right, none}, {KeyCode::Left, shift}}, {.seek_delta = std::chrono::seconds(-20)}},
        {"period period comma", {{KeyCode::Period, none}, {KeyCode::Period, none}, {KeyCode::Comma, none}},
         {.frame_steps = 1}},
        {"Page Down", {{KeyCode::PageDown, none}}, {.item_step = 1}},
        {"Ctrl+Page Up", {{KeyCode::PageUp, ctrl}}, {.folder_step = -1}},
        {"Shift+Page Down", {{KeyCode::PageDown, shift}}, {.chapter_step = 1}},
        {"Shift+M", {{letter('M'), shift}}, {.disc_menu_request = native::shell::DiscMenuRequest::RootMenu}},
        {"Ctrl+G", {{letter('G'), ctrl}}, {.go_to_time = true}},
    };
    for (const Case& c : cases) {
        Loop loop;
        loop.state.playback.duration = std::chrono::hours(1);
        for (const auto& [key, mods] : c.presses) loop.press(key, mods);
        EXPECT_EQ(loop.reader.take(loop.state.playback), c.expected) << c.name;
        EXPECT_EQ(loop.reader.take(loop.state.playback), PlayerRequests{}) << c.name << ": taken once";
    }
}

TEST(PlayerRequests, SpaceStartsThePlaylistOrRestartsWhenNothingPlays) {
    Loop loop;
    PlayerControl& control = loop.state.playback;
    control.start_playlist_available = true;
    loop.press(KeyCode::Space);
    EXPECT_TRUE(loop.reader.take(control).start_playlist);
    control.start_playlist_available = false;
    control.restart_available = true;
    loop.press(KeyCode::Space);
    EXPECT_TRUE(loop.reader.take(control).restart);
    EXPECT_FALSE(read_playback_values(control).paused);
}

TEST(PlayerRequests, PlaybackValuesAreClampedSnappedAndLiveSourcesDoNotPause) {
    Loop loop;
    PlayerControl& control = loop.state.playback;
    control.speed_permille = 1100;
    control.volume = 1.5f;
    control.paused = true;
    control.cannot_pause = true;
    const PlaybackValues values = read_playback_values(control);
    EXPECT_EQ(values.speed_permille, 1000u);
    EXPECT_EQ(values.volume, 1.0f);
    EXPECT_FALSE(values.paused);
    EXPECT_FALSE(control.paused);  // the loop clears it itself
}

TEST(PlayerRequests, AltArrowsNudgeDepthAndConvergenceInThousandths) {
    struct Case {
        float strength, convergence;
        std::vector<std::pair<KeyCode, KeyEvent>> presses;
        float strength_after, convergence_after;
        std::vector<std::string> toasts;
    };
    const KeyEvent alt{.alt = true};
    const std::vector<Case> cases = {
        {0.01f, 0, {{KeyCode::Left, alt}}, 0.009f, 0, {"depth-key: 3D strength: 0.9"}},
        {0.0195f, 0, {{KeyCode::Right, alt}, {KeyCode::Right, alt}}, 0.02f, 0, {"depth-key: 3D strength: 2"}},
        {0.0f, 0, {{KeyCode::Left, alt}}, 0.0f, 0, {"depth-key: 3D strength: 0"}},
        {0.01f, 0.0f, {{KeyCode::Up, alt}}, 0.01f, 0.001f, {"convergence-key: Convergence: 0.10%"}},
        {0.01f, -0.199f, {{KeyCode::Down, alt}, {KeyCode::Down, alt}}, 0.01f, -0.2f,
         {"convergence-key: Convergence: -20.0%"}},
    };
    for (const Case& c : cases) {
        Loop loop;
        loop.state.stereo.depth_strength = c.strength;
        loop.state.stereo.convergence = c.convergence;
        for (const auto& [key, mods] : c.presses) loop.press(key, mods);
        apply_depth_nudges(loop.state);
        EXPECT_NEAR(loop.state.stereo.depth_strength, c.strength_after, 1e-7);
        EXPECT_NEAR(loop.state.stereo.convergence, c.convergence_after, 1e-7);
        EXPECT_EQ(loop.toasts(), c.toasts);
    }

    // The convergence notice is a short one; the strength notice shows as long as any other.
    Loop loop;
    loop.press(KeyCode::Up, alt);
    loop.press(KeyCode::Right, alt);
    apply_depth_nudges(loop.state);
    ui::toasts::ToastList shown;
    ui::toasts::drain_toast_queue(loop.state.toast_queue, shown);
    ASSERT_EQ(shown.entries().size(), 2u);
    EXPECT_EQ(shown.entries()[0].toast.duration, std::chrono::milliseconds(3000));
    EXPECT_EQ(shown.entries()[1].toast.id, "convergence-key");
    EXPECT_EQ(shown.entries()[1].toast.duration, std::chrono::milliseconds(1500));
}

TEST(PlayerRequests, HidingTheUiClosesPanelsAndShowingReopensThem) {
    Loop loop;
    PlayerControl& control = loop.state.playback;
    UiHideMemory memory;
    control.settings_open = true;
    control.playlist_open = true;
    control.panel_in_window[static_cast<std::size_t>(PanelKind::Playlist)] = true;  // stays: own window
    toggle_ui_hidden(loop.state, memory);
    EXPECT_TRUE(loop.state.ui.ui_hidden);
    EXPECT_FALSE(control.settings_open);
    EXPECT_TRUE(control.playlist_open);
    // The notice shows for a second and a half over the hidden UI.
    ui::toasts::ToastList shown;
    const auto t = ui::toasts::Clock::now();
    ui::toasts::drain_toast_queue(loop.state.toast_queue, shown, [&] { return t; });
    ASSERT_EQ(shown.entries().size(), 1u);
    EXPECT_EQ(shown.entries()[0].toast.id, "ui-lock");
    EXPECT_EQ(shown.entries()[0].toast.text, "UI Hidden (H to show)");
    EXPECT_EQ(shown.entries()[0].toast.duration, std::chrono::milliseconds(1500));
    EXPECT_EQ(shown.visible(t + std::chrono::seconds(1), true).size(), 1u);
    loop.press(KeyCode::F12);  // hidden under the hidden UI
    EXPECT_FALSE(control.settings_open);
    toggle_ui_hidden(loop.state, memory);
    EXPECT_FALSE(loop.state.ui.ui_hidden);
    EXPECT_TRUE(control.settings_open);
    EXPECT_TRUE(loop.toasts().empty());
}

TEST(PlayerRequests, AnExportRefusesDisturbingControllerCommandsOneNoticeEach) {
    Loop loop;
    const PlayerCommand commands[] = {PlayerCommand::of(PlayerCommandKind::TogglePlay),
                                      PlayerCommand::with_amount(PlayerCommandKind::StepVolume, -0.5f),
                                      PlayerCommand::seek_by(10),
                                      PlayerCommand::with_count(PlayerCommandKind::NudgeDepth, 1)};
    loop.state.playback.pause_applies = true;
    loop.state.playback.duration = std::chrono::hours(1);
    apply_controller_commands(commands, loop.state, loop.shell, true);
    EXPECT_FALSE(loop.state.playback.paused);
    EXPECT_EQ(loop.state.playback.seek_delta.load(), MediaTime::zero());
    EXPECT_EQ(loop.state.playback.depth_nudge, 0);
    EXPECT_FLOAT_EQ(loop.state.playback.volume, 0.5f);  // the volume is not refused
    EXPECT_EQ(loop.toasts().size(), 3u);
    apply_controller_commands(commands, loop.state, loop.shell, false);
    EXPECT_TRUE(loop.state.playback.paused);
    EXPECT_EQ(loop.state.playback.depth_nudge, 1);
}

TEST(PlayerRequests, AKeyPressReachesTheSettingsOnceTheyHaveSettled) {
    Loop loop;
    settings::SettingsSnapshot loaded;
    loaded.audio.volume = 0.8f;
    seed_commanded_settings(loaded, loop.state);
    settings::SettingsAutosave autosave(loaded);
    auto now = settings::SettingsAutosave::Clock::time_point{};
    EXPECT_FALSE(autosave.on_frame(capture_commanded_settings(loaded, loop.state), now, nullptr));

    loop.press(KeyCode::Down);  // volume 0.75
    loop.press(letter('M'));    // muted
    loop.press(KeyCode::Left, {.alt = true});
    apply_depth_nudges(loop.state);
    const settings::SettingsSnapshot current = capture_commanded_settings(loaded, loop.state);
    EXPECT_FLOAT_EQ(current.audio.volume, 0.75f);
    EXPECT_TRUE(current.audio.muted);
    EXPECT_FLOAT_EQ(current.depth.max_disparity, 0.009f);
    EXPECT_FALSE(autosave.on_frame(current, now, nullptr));
    EXPECT_FALSE(autosave.on_frame(current, now + std::chrono::milliseconds(499), nullptr));
    EXPECT_TRUE(autosave.on_frame(current, now + std::chrono::milliseconds(500), nullptr));

    loop.state.playback.volume = std::numeric_limits<float>::quiet_NaN();  // not set: the saved value holds
    EXPECT_FLOAT_EQ(capture_commanded_settings(loaded, loop.state).audio.volume, 0.8f);
}

TEST(PlayerRequests, PublishedFactsSteerTheCommands) {
    Loop loop;
    publish_player_facts(loop.state, {.position = std::chrono::seconds(2), .duration = std::chrono::seconds(60), .playlist_len = 2,
                                      .pause_applies = true, .media_open = true});
    loop.press(KeyCode::Left);  // 2 s in: back to the previous entry
    const PlayerRequests requests = loop.reader.take(loop.state.playback);
    EXPECT_EQ(requests.item_step, -1);
    EXPECT_TRUE(requests.item_step_from_back_seek);
    EXPECT_TRUE(loop.state.view.media_open);
}

}  // namespace
}  // namespace nuvra::app::render_loop::control
