// Fullscreen on a fake window: which display it covers, and what leaving it restores.
#include <gtest/gtest.h>

#include "native/shell/fullscreen.h"
#include "shell_fakes.h"

namespace nuvra::native::shell::test {
namespace {

struct FullscreenFixture {
    FakeWindow window;
    SharedWindowState state;
    std::vector<OutputDescription> outputs;
    Fullscreen fullscreen{window, [this] { return outputs; }};
};

TEST(Fullscreen, CoversTheWindowsDisplayAndLeavingRestoresTheRectangle) {
    FullscreenFixture f;
    f.window.outer = {2000, 100, 2640, 500};  // on the second display
    f.fullscreen.toggle_on_window_thread(&f.state);
    EXPECT_TRUE(f.state.output.fullscreen);
    EXPECT_FALSE(f.window.framed);
    EXPECT_EQ(f.window.outer, (pw::Rect{1920, 0, 4480, 1440}));
    EXPECT_TRUE(f.fullscreen.has_saved_placement());
    f.fullscreen.toggle_on_window_thread(&f.state);
    EXPECT_FALSE(f.state.output.fullscreen);
    EXPECT_TRUE(f.window.framed);
    EXPECT_EQ(f.window.outer, (pw::Rect{2000, 100, 2640, 500}));
}

TEST(Fullscreen, AMaximisedWindowIsMaximisedAgainAfterwards) {
    FullscreenFixture f;
    f.window.maximized = true;
    f.window.outer = {0, 0, 1920, 1040};
    f.state.window.window_position = Point{300, 200};
    f.state.window.window_extent = Extent{800, 600};
    f.state.window.window_placement_known = true;
    f.fullscreen.set_fullscreen(&f.state);
    EXPECT_FALSE(f.window.maximized);
    EXPECT_EQ(f.window.outer, (pw::Rect{0, 0, 1920, 1080}));
    f.fullscreen.set_fullscreen(&f.state);
    EXPECT_TRUE(f.window.maximized);
    EXPECT_EQ(f.window.outer, (pw::Rect{300, 200, 1100, 800}));  // its restored size under the maximised one
}

// A television on the second display that lists a 1080p frame-packing mode.
class TelevisionModes final : public display::DisplayModes {
public:
    display::OutputModes facts{.output = "HDMI-1",
                               .current = display::CandidateMode{2560, 1440, 60000},
                               .x = 1920,
                               .modes = {{2560, 1440, 60000}, {1920, 2205, 24000}},
                               .has_edid = true};
    std::vector<display::DisplayModeRequest> applied;
    Result<display::OutputModes> read(std::string_view output) override {
        if (output != facts.output) return fail("not connected");
        return facts;
    }
    bool apply(std::string_view, const display::DisplayModeRequest& mode) override {
        applied.push_back(mode);
        facts.current = display::CandidateMode{mode.width, mode.height, mode.refresh_hz * 1000};
        return true;
    }
    Result<void> add_custom(std::string_view, const display::CustomTiming&) override { return fail("no"); }
    void remove_custom(std::string_view, const display::CustomTiming&) override {}
};

TEST(Fullscreen, FramePackedOutputCoversTheTransportModeAndHandsTheDisplayBack) {
    FakeWindow window;
    SharedWindowState state;
    TelevisionModes modes;
    std::vector<OutputDescription> outputs(1);
    outputs[0] = {.gdi_device_name = "HDMI-1", .has_mode = true, .x = 1920, .y = 0, .width = 2560, .height = 1440};
    Fullscreen fullscreen{window, [&] { return outputs; }, modes};
    state.output.fullscreen_output_mode = OutputMode::FramePacked;
    state.output.media_rate_mhz = 23976;
    window.outer = {2000, 100, 2640, 500};
    fullscreen.toggle_on_window_thread(&state);
    EXPECT_EQ(state.output.frame_packing_outcome, display::FramePackingMethod::OwnMode);
    EXPECT_FALSE(state.output.frame_packing_refused);
    EXPECT_EQ(window.outer, (pw::Rect{1920, 0, 3840, 2205}));
    fullscreen.toggle_on_window_thread(&state);
    EXPECT_EQ(modes.applied, (std::vector<display::DisplayModeRequest>{{1920, 2205, 24}, {2560, 1440, 60}}));
    EXPECT_EQ(window.outer, (pw::Rect{2000, 100, 2640, 500}));

    // The program ends while fullscreen: the display is handed back all the same.
    modes.applied.clear();
    {
        Fullscreen ending{window, [&] { return outputs; }, modes};
        ending.toggle_on_window_thread(&state);
    }
    EXPECT_EQ(modes.applied, (std::vector<display::DisplayModeRequest>{{1920, 2205, 24}, {2560, 1440, 60}}));
    window.outer = {2000, 100, 2640, 500};

    // The first display has no such mode: ordinary fullscreen, and the refusal is recorded.
    window.outer = {100, 100, 740, 500};
    outputs.push_back({.gdi_device_name = "eDP-1", .has_mode = true, .width = 1920, .height = 1080});
    fullscreen.toggle_on_window_thread(&state);
    EXPECT_TRUE(state.output.frame_packing_refused);
    EXPECT_EQ(state.output.frame_packing_outcome, display::FramePackingMethod::NotPossible);
    EXPECT_EQ(window.outer, (pw::Rect{0, 0, 1920, 1080}));
}

TEST(Fullscreen, ARectangleWhoseDisplayWentAwayComesBackOnTheNearestOne) {
    FullscreenFixture f;
    f.window.outer = {2000, 100, 4400, 1400};
    f.fullscreen.set_fullscreen(&f.state);
    f.window.display_list.pop_back();  // the second display is unplugged while fullscreen
    f.window.outer = {0, 0, 1920, 1080};
    f.fullscreen.set_fullscreen(&f.state);
    EXPECT_EQ(f.window.outer, (pw::Rect{0, 0, 1920, 1040}));  // its work area, no larger
}

TEST(Fullscreen, TheSettingNamesTheDisplayByItsMonitor) {
    FullscreenFixture f;
    f.outputs.resize(2);
    f.outputs[0] = {.gdi_device_name = "HDMI-1", .token = "HDMI-1#GSM5B08#00000001", .has_mode = true, .width = 1920, .height = 1080};
    f.outputs[1] = {.gdi_device_name = "DP-1", .token = "DP-1", .has_mode = false};
    f.state.output.fullscreen_monitor.set("DP-7#GSM5B08#00000003");  // the same model, plugged elsewhere
    f.window.outer = {2000, 100, 2640, 500};
    auto target = f.fullscreen.fullscreen_target(&f.state);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->rect, (pw::Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(target->device_name, "HDMI-1");
    f.state.output.fullscreen_monitor.set("DP-1");  // attached but without a mode: the window's own
    EXPECT_EQ(f.fullscreen.fullscreen_target(&f.state)->rect, (pw::Rect{1920, 0, 4480, 1440}));
    f.state.output.fullscreen_monitor.set("VGA-9");
    EXPECT_EQ(f.fullscreen.fullscreen_target(&f.state)->device_name, "DP-1");
}

TEST(Fullscreen, LeiaSrFullscreenIsRefusedWithItsReason) {
    FullscreenFixture f;
    f.state.output.fullscreen_output_mode = OutputMode::LeiaSr;
    f.fullscreen.toggle_on_window_thread(&f.state);
    EXPECT_FALSE(f.state.output.fullscreen);
    EXPECT_EQ(f.state.output.leia_refusal, LeiaRefusal::RuntimeMissing);
    EXPECT_TRUE(f.window.framed);
    f.state.output.stereo_webcam_source = true;
    f.fullscreen.toggle_on_window_thread(&f.state);
    EXPECT_EQ(f.state.output.leia_refusal, LeiaRefusal::StereoWebcam);
    // Leaving and entering again while windowed does nothing.
    f.fullscreen.reapply(&f.state);
    EXPECT_FALSE(f.state.output.fullscreen);
}

TEST(Fullscreen, WantedStatesFromTheRenderThread) {
    ProcedureFixture p;
    SharedWindowState& state = p.publish();
    p.send(message_id(AppMessage::FullscreenRequest), 1);  // enter
    EXPECT_TRUE(state.output.fullscreen);
    p.send(message_id(AppMessage::FullscreenRequest), 1);  // already in: stays
    EXPECT_TRUE(state.output.fullscreen);
    p.window.display_list[0].bounds = {0, 0, 1280, 720};
    p.send(message_id(AppMessage::RetargetFullscreen));  // the display changed: fit it again
    EXPECT_EQ(p.window.outer, (pw::Rect{0, 0, 1280, 720}));
    p.send(message_id(AppMessage::FullscreenRequest), 0);  // toggle: leave
    EXPECT_FALSE(state.output.fullscreen);
    EXPECT_EQ(p.window.outer, (pw::Rect{100, 100, 740, 500}));
    state.output.fullscreen_output_mode = OutputMode::FramePacked;
    p.send(message_id(AppMessage::ToggleFullscreen));  // the render thread's own toggle is not gated
    EXPECT_TRUE(state.output.fullscreen);
    p.send(message_id(AppMessage::FullscreenRequest), 0);  // frame-packed output keeps its fullscreen
    EXPECT_TRUE(state.output.fullscreen);
}

}  // namespace
}  // namespace nuvra::native::shell::test
