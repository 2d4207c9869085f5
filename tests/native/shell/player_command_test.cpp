// Player commands applied to the shared window state's player-control fields.
#include <gtest/gtest.h>

#include "native/shell/player_command.h"
#include "shell_fakes.h"

namespace nuvra::native::shell::test {
namespace {

constexpr std::int64_t kSecond = 10'000'000;
using enum PlayerCommandKind;

struct Commands {
    SharedWindowState state;
    FakeShell shell;
    PlayerControl& control = state.playback;
    void apply(const PlayerCommand& command) { apply_player_command(command, state, shell); }
    void apply(PlayerCommandKind kind) { apply(PlayerCommand::of(kind)); }
    std::vector<std::string> toast_texts() { return take_toast_texts(state.toast_queue); }
};

TEST(PlayerCommand, SpeedSnapsToItsStepsAndNamesTheFactor) {
    struct Case {
        std::uint32_t stored;
        std::uint8_t direction;
        std::uint32_t next;
        const char* label;
    };
    for (const Case& c : std::initializer_list<Case>{{3000, 1, 4000, "4x"},
                                                     {4000, 1, 4000, "4x"},  // the top holds
                                                     {250, 0, 250, "0.25x"},
                                                     {1100, 1, 1250, "1.25x"},  // snapped to 1000 first
                                                     {375, 1, 500, "0.5x"},     // a tie snaps down to 250
                                                     {3500, 0, 2500, "2.5x"},   // 3500 snaps to 3000
                                                     {1750, 2, 1000, "1x"}}) {
        Commands commands;
        commands.control.speed_permille = c.stored;
        commands.apply(PlayerCommand::with_step(StepSpeed, static_cast<std::int8_t>(c.direction)));
        EXPECT_EQ(commands.control.speed_permille, c.next) << c.stored;
        // The toast shows even when the speed did not change.
        EXPECT_EQ(commands.toast_texts(),
                  std::vector<std::string>{std::string("playback-speed: Playback speed: ") + c.label})
            << c.stored;
    }
    EXPECT_EQ(snap_speed(375), 250u);
    EXPECT_EQ(snap_speed(0), 250u);
    EXPECT_EQ(snap_speed(100000), 4000u);
    EXPECT_EQ(format_speed_factor(2000), "2x");
    EXPECT_EQ(format_speed_factor(1010), "1.01x");
}

TEST(PlayerCommand, SeekStepsToTheNeighbourEntryNearTheEdgesOfAPlaylist) {
    struct Case {
        const char* name;
        std::uint64_t playlist_len;
        std::int64_t position, duration, seconds;
        std::int8_t item_step;
        std::int64_t seek_delta;
    };
    const std::int64_t minute = 60 * kSecond;
    for (const Case& c : std::initializer_list<Case>{
             {"back at 2.5 s steps back", 2, 25'000'000, minute, -10, -1, 0},
             {"back at exactly 3 s steps back", 2, 30'000'000, minute, -10, -1, 0},
             {"back just after 3 s seeks", 2, 30'000'001, minute, -10, 0, -10 * kSecond},
             {"forward with 5 s left steps on", 2, minute - 5 * kSecond, minute, 10, 1, 0},
             {"forward in a one-entry list seeks", 1, minute - 5 * kSecond, minute, 10, 0, 10 * kSecond},
             {"no duration: nothing to seek", 1, 0, 0, 10, 0, 0},
             {"a zero seek adds nothing", 2, 10 * kSecond, minute, 0, 0, 0},
         }) {
        Commands commands;
        PlayerControl& p = commands.control;
        p.playlist_len = c.playlist_len;
        p.position = MediaTime(c.position);
        p.duration = MediaTime(c.duration);
        commands.apply(PlayerCommand::seek_by(c.seconds));
        EXPECT_EQ(p.item_step, c.item_step) << c.name;
        EXPECT_EQ(p.seek_delta.load().count(), c.seek_delta) << c.name;
        EXPECT_EQ(p.item_step_latched, c.item_step != 0) << c.name;
        EXPECT_EQ(p.item_step_from_back_seek, c.item_step < 0) << c.name;
    }

    Commands commands;
    PlayerControl& p = commands.control;
    p.playlist_len = 3;
    p.duration = std::chrono::seconds(100);
    p.position = std::chrono::seconds(50);
    p.seek_steps_playlist = true;  // every non-zero seek steps
    commands.apply(PlayerCommand::seek_by(10));
    EXPECT_EQ(p.item_step.exchange(0), 1);
    commands.apply(PlayerCommand::seek_by(-10));  // latched until the key is released
    EXPECT_EQ(p.item_step, 0);
    p.seek_steps_items = true;  // no timeline: the latch does not apply
    commands.apply(PlayerCommand::seek_by(-30));
    EXPECT_EQ(p.item_step, -1);
}

TEST(PlayerCommand, PlayVolumeAndPanels) {
    Commands c;
    PlayerControl& p = c.control;
    c.apply(TogglePlay);  // nothing open, nothing offered
    EXPECT_FALSE(p.paused || p.start_playlist_request || p.restart_request);
    p.restart_available = true;
    c.apply(TogglePlay);
    EXPECT_TRUE(p.restart_request);
    p.start_playlist_available = true;
    c.apply(TogglePlay);
    EXPECT_TRUE(p.start_playlist_request);
    p.pause_applies = true;
    c.apply(TogglePlay);
    c.apply(TogglePlay);
    c.apply(TogglePlay);
    EXPECT_TRUE(p.paused);

    p.volume = 0.98f;
    c.apply(PlayerCommand::with_amount(StepVolume, 0.05f));
    EXPECT_FLOAT_EQ(p.volume, 1.0f);
    p.volume = 0.02f;
    c.apply(PlayerCommand::with_amount(StepVolume, -0.05f));
    EXPECT_FLOAT_EQ(p.volume, 0.0f);

    c.state.ui.ui_hidden = true;  // panels stay shut over the hidden UI ...
    c.apply(ToggleSettings);
    c.apply(ToggleInfo);
    EXPECT_FALSE(p.settings_open || p.info_open);
    p.panel_in_window[static_cast<std::size_t>(PanelKind::Settings)] = true;
    p.panel_windows_hidden = true;  // ... also in a window that is hidden
    c.apply(ToggleSettings);
    EXPECT_FALSE(p.settings_open);
    p.panel_windows_hidden = false;  // ... unless the panel has its own shown window
    c.apply(ToggleSettings);
    EXPECT_TRUE(p.settings_open);
    c.state.ui.ui_hidden = false;

    p.subtitle_lines_folded = true;  // a folded panel opens instead of closing
    p.subtitle_lines_open = true;
    c.apply(ToggleSubtitleLines);
    EXPECT_TRUE(p.subtitle_lines_open);
    EXPECT_FALSE(p.subtitle_lines_folded);
    c.apply(ToggleSubtitleLines);
    EXPECT_FALSE(p.subtitle_lines_open);

    p.paused = false;
    p.cannot_pause = true;  // a live source keeps playing behind the dialog
    c.apply(OpenFile);
    EXPECT_FALSE(p.paused);
    EXPECT_EQ(c.state.ui.open_dialog_request.get(), OpenDialogKind::File);
    c.apply(ToggleFullscreen);
    EXPECT_EQ(c.shell.calls, (std::vector<std::string>{"request_fullscreen_switch"}));
    c.apply(PlayerCommand::with_step(StepFrames, -3));
    c.apply(PlayerCommand::with_count(NudgeDepth, 2));
    c.apply(PlayerCommand::with_count(NudgeConvergence, -10));
    c.apply(ResetView);
    EXPECT_EQ(p.frame_steps, -3);
    EXPECT_EQ(p.depth_nudge, 2);
    EXPECT_EQ(p.convergence_nudge, -10);
    EXPECT_EQ(p.view_reset_requests, 1u);
}

TEST(PlayerCommand, ZoomStopsAtTheFirstDetentOnTheWay) {
    struct Case {
        float fill_width;  // pan_span_x / fit_width = the fill detent
        float power;
        float zoom;
    };
    for (const Case& c : std::initializer_list<Case>{{1.08f, 1, 1.08f}, {1.2f, 1, 1.1f}, {1.0f, -1, 1.0f}}) {
        Commands commands;
        commands.state.view.media_open = true;
        FlatView& view = commands.control.flat_view;
        view.fit_width = 1.0f / c.fill_width;
        view.fit_height = 1.0f;
        view.pan_span_x = 1.0f;
        view.one_to_one_zoom = 4.0f;
        commands.apply(PlayerCommand::with_amount(Zoom, c.power));
        EXPECT_NEAR(view.zoom, c.zoom, 1e-6) << c.fill_width;
    }

    Commands c;
    FlatView& view = c.control.flat_view;
    c.apply(PlayerCommand::with_amount(Zoom, 1));
    EXPECT_EQ(view.zoom, 1.0f);  // nothing open
    c.state.view.media_open = true;
    c.control.stereo_format = 3;  // a stereo source zooms only in the editor
    c.apply(PlayerCommand::with_amount(Zoom, 1));
    EXPECT_EQ(view.zoom, 1.0f);
    c.state.editor.editor_active = true;
    view.one_to_one_zoom = 20.0f;
    view.pan_x = 0.6f;
    c.apply(PlayerCommand::with_amount(Zoom, 100));  // stops at one-to-one on the way
    EXPECT_FLOAT_EQ(view.zoom, 20.0f);
    EXPECT_FLOAT_EQ(view.pan_x, 0.5f - 0.5f / 20.0f);  // the pan stays on the picture
    c.apply(PlayerCommand::with_amount(Zoom, 100));  // then on to the limit, 2 x one-to-one
    EXPECT_FLOAT_EQ(view.zoom, 40.0f);
    c.control.own_zoom_view = true;
    c.apply(PlayerCommand::with_amount(Zoom, -100));
    EXPECT_FLOAT_EQ(view.zoom, 40.0f);
    reset_flat_view(c.state);
    EXPECT_EQ(view.zoom, 1.0f);
    EXPECT_EQ(view.pan_x, 0.0f);
}

TEST(PlayerCommand, TheDisplayFlagAlwaysFlipsAndPrefersFollowing) {
    struct Case {
        DisplayFlagPreset preset;
        OutputMode mode;
        DisplayFlagOverride from, to;
    };
    // The effective value: the override, or the lower value (the preset, else frame packing) while it follows.
    using enum DisplayFlagOverride;
    using Preset = DisplayFlagPreset;
    for (const Case& c : std::initializer_list<Case>{{Preset::Automatic, OutputMode::Sbs, Follow, On},
                                                     {Preset::Automatic, OutputMode::FramePacked, Follow, Off},
                                                     {Preset::Automatic, OutputMode::Sbs, On, Follow},
                                                     {Preset::On, OutputMode::Sbs, On, Off},
                                                     {Preset::On, OutputMode::Sbs, Off, Follow},
                                                     {Preset::Off, OutputMode::FramePacked, Off, On}}) {
        Commands commands;
        commands.state.view.media_open = true;
        commands.control.display_flag_preset = c.preset;
        commands.state.output.output_mode = c.mode;
        commands.control.display_flag_override = c.from;
        commands.apply(ToggleDisplayFlag);
        EXPECT_EQ(commands.control.display_flag_override, c.to) << int(c.preset) << " " << int(c.from);
    }
}

}  // namespace
}  // namespace nuvra::native::shell::test
