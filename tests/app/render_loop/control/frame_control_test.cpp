// The render loop's control step: a key press changes a shared value that reaches the settings
// file through the writer once it has settled, and requests nothing can answer yet give notices.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/render_loop/control/frame_control.h"
#include "keyed_state.h"
#include "support/temp_dir.h"

namespace nuvra::app::render_loop::control {
namespace {

using namespace std::chrono_literals;
using native::shell::KeyCode;

using Frames = test::KeyedState;

TEST(FrameControl, AKeyPressReachesTheSettingsFileHalfASecondAfterTheLastChange) {
    nuvra::test::TempDir folder;
    const auto file = folder.path() / "settings.json";
    auto writer = settings::start_settings_writer({}, [file]() -> settings::SettingsResult<std::filesystem::path> {
        return file;
    });
    ASSERT_TRUE(writer);
    Frames frames;
    FrameControl control(frames.state, {});
    const auto t0 = FrameControl::Clock::time_point{};
    control.on_frame(t0, {}, &*writer);
    frames.press(KeyCode::Down);                          // volume 0.95
    frames.press(KeyCode::Right, {.alt = true});          // depth strength 0.011
    control.on_frame(t0 + 100ms, {}, &*writer);
    frames.press(KeyCode::Down);                          // 0.9, 300 ms later
    control.on_frame(t0 + 400ms, {}, &*writer);
    control.on_frame(t0 + 899ms, {}, &*writer);
    EXPECT_FALSE(std::filesystem::exists(file));          // not yet: 499 ms since the last change
    control.on_frame(t0 + 900ms, {}, &*writer);
    writer->stop();
    std::ifstream in(file);
    ASSERT_TRUE(in) << "nothing was saved";
    const auto saved = nlohmann::json::parse(in);
    EXPECT_NEAR(saved.at("volume").get<double>(), 0.9, 1e-6);
    EXPECT_NEAR(saved.at("max_disparity").get<double>(), 0.011, 1e-6);
    EXPECT_FLOAT_EQ(control.settings().audio.volume, 0.9f);
}

TEST(FrameControl, RequestsWithNothingOpen) {
    Frames frames;
    FrameControl control(frames.state, {});
    frames.state.playback.flat_view.zoom = 2;
    frames.press(native::shell::letter('S'));
    frames.press(native::shell::letter('M'), {.shift = true});
    frames.press(native::shell::letter('H'));
    apply_player_command(PlayerCommand::of(native::shell::PlayerCommandKind::ResetView), frames.state, frames.shell);
    const PlayerRequests requests = control.on_frame({}, {}, nullptr);
    EXPECT_TRUE(requests.cycle_subtitles);
    EXPECT_TRUE(frames.state.ui.ui_hidden);
    EXPECT_EQ(frames.state.playback.flat_view.zoom, 1.0f);
    std::vector<std::string> ids;
    for (const std::string& toast : frames.toasts()) ids.push_back(toast.substr(0, toast.find(':')));
    EXPECT_EQ(ids, (std::vector<std::string>{"ui-lock", "view-reset", "subtitle-track", "disc-menu"}));
    // Facts published by the loop steer the next commands.
    control.on_frame({}, {.duration = std::chrono::seconds(60), .pause_applies = true, .media_open = true}, nullptr);
    frames.press(KeyCode::Space);
    EXPECT_TRUE(control.on_frame({}, {.pause_applies = true, .media_open = true}, nullptr).seek_delta == MediaTime::zero());
    EXPECT_TRUE(control.playback().paused);
}

}  // namespace
}  // namespace nuvra::app::render_loop::control
