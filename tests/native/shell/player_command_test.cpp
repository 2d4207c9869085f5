// Player commands applied to the shared window state.
#include <gtest/gtest.h>

#include "native/shell/player_command.h"
#include "shell_fakes.h"

namespace nuvra::native::shell::test {
namespace {

constexpr std::int64_t kSecond = 10'000'000;

struct Commands {
    SharedWindowState state;
    FakeShell shell;
    void apply(PlayerCommandKind kind, std::int64_t value = 0, float amount = 0) {
        apply_player_command({kind, value, amount}, state, shell);
    }
};

TEST(PlayerCommand, SeeksStepBetweenItemsAtTheEdgesOfAPlayList) {
    Commands c;
    PlaybackBlock& p = c.state.playback;
    p.duration_100ns = 100 * kSecond;
    p.position_100ns = 50 * kSecond;
    c.apply(PlayerCommandKind::Seek, -10);
    EXPECT_EQ(p.seek_request_100ns, -10 * kSecond);  // a single item: always a seek
    p.playlist_length = 3;
    p.position_100ns = 3 * kSecond;  // within the first 3 s: back to the previous item
    c.apply(PlayerCommandKind::Seek, -10);
    EXPECT_EQ(p.step_to_neighbour, 255);
    EXPECT_TRUE(p.step_previous);
    EXPECT_TRUE(c.state.keys.seek_step_latched);
    p.step_to_neighbour = 0;
    c.apply(PlayerCommandKind::Seek, 10);  // latched until the arrow is released
    EXPECT_EQ(p.step_to_neighbour, 0);
    c.state.keys.seek_step_latched = false;
    p.position_100ns = 95 * kSecond;
    c.apply(PlayerCommandKind::Seek, 10);  // past the end: the next item
    EXPECT_EQ(p.step_to_neighbour, 1);
    p.seek_steps_items = true;  // the arrows always step
    c.apply(PlayerCommandKind::Seek, -30);
    EXPECT_EQ(p.step_to_neighbour, 255);
    p.seek_steps_items = false;
    c.state.keys.seek_step_latched = false;
    p.duration_100ns = -1;
    p.playlist_length = 1;
    c.apply(PlayerCommandKind::Seek, 10);  // unknown length: no seek
    EXPECT_EQ(p.seek_request_100ns, -10 * kSecond);
}

TEST(PlayerCommand, PlayPauseStartsWhatIsOfferedWhenNothingPlays) {
    Commands c;
    PlaybackBlock& p = c.state.playback;
    c.apply(PlayerCommandKind::PlayPause);
    EXPECT_FALSE(p.start_requested || p.alt_start_requested || p.paused);
    p.alt_start_offered = true;
    c.apply(PlayerCommandKind::PlayPause);
    EXPECT_TRUE(p.alt_start_requested);
    p.start_offered = true;
    c.apply(PlayerCommandKind::PlayPause);
    EXPECT_TRUE(p.start_requested);
    p.media_loaded = true;
    c.apply(PlayerCommandKind::PlayPause);
    EXPECT_TRUE(p.paused);
}

TEST(PlayerCommand, SpeedVolumeZoomAndPanels) {
    EXPECT_EQ(next_speed(1100, 1), 1250u);  // snapped to 1000 first
    EXPECT_EQ(next_speed(250, 0), 250u);
    EXPECT_EQ(next_speed(4000, 1), 4000u);
    EXPECT_EQ(next_speed(3400, 0), 2500u);
    EXPECT_EQ(next_speed(3400, 2), 1000u);

    Commands c;
    c.apply(PlayerCommandKind::Volume, 0, 0.5f);
    EXPECT_FLOAT_EQ(c.state.playback.volume, 1.0f);
    c.apply(PlayerCommandKind::Volume, 0, -1.5f);
    EXPECT_FLOAT_EQ(c.state.playback.volume, 0.0f);

    c.apply(PlayerCommandKind::Zoom, 0, 1.0f);
    EXPECT_FLOAT_EQ(c.state.view.flat_view.zoom, 1.0f);  // nothing to zoom
    c.state.view.flat_view.zoom_possible = true;
    c.apply(PlayerCommandKind::Zoom, 0, 2.0f);
    EXPECT_FLOAT_EQ(c.state.view.flat_view.zoom, 1.21f);
    reset_flat_view(c.state);
    EXPECT_FLOAT_EQ(c.state.view.flat_view.zoom, 1.0f);

    c.state.ui.ctrl_t_pending = true;
    c.apply(PlayerCommandKind::ToggleCtrlTPanel);  // clears the pending request instead
    EXPECT_FALSE(c.state.ui.ctrl_t_pending || c.state.ui.ctrl_t_panel_shown);
    c.apply(PlayerCommandKind::ToggleCtrlTPanel);
    EXPECT_TRUE(c.state.ui.ctrl_t_panel_shown);
    c.state.ui.ui_hidden = true;
    c.apply(PlayerCommandKind::ToggleCtrlIPanel);
    EXPECT_FALSE(c.state.ui.ctrl_i_panel_shown);
    c.state.ui.f12_panel_over_hidden_ui = true;
    c.apply(PlayerCommandKind::ToggleF12Panel);
    EXPECT_TRUE(c.state.ui.f12_panel_shown);
    c.state.playback.keep_playing = true;
    c.apply(PlayerCommandKind::OpenFileDialog);
    EXPECT_FALSE(c.state.playback.paused);
    EXPECT_EQ(c.state.ui.open_dialog_request, std::optional<std::uint8_t>(0));
    c.apply(PlayerCommandKind::ToggleFullscreen);
    EXPECT_EQ(c.shell.calls, (std::vector<std::string>{"request_fullscreen_switch"}));
}

}  // namespace
}  // namespace nuvra::native::shell::test
