// The view controls reach the picture, on the CPU Vulkan device: the frame's view step takes the
// controls from the shared state and the settings and hands them to a real video pipeline, whose
// output is read back. A side-by-side picture with one white bar per eye, shown as red-cyan
// anaglyph, tells where each eye's bar lands: the convergence moves the bars apart, the eye swap
// exchanges them, the zoom and pan move them as the framing says and a quarter turn lays them
// down. A flat picture with a depth map tells the disparity the 3D strength gives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/render_loop/frame_view/frame_view.h"
#include "app/render_loop/frame_view/view_controls.h"
#include "video/pipeline/pipeline_fixture.h"

namespace nuvra::app::render_loop::frame_view {
namespace {

namespace vp = video::pipeline;
using settings::OutputMode;
using settings::ViewMode;

constexpr std::uint32_t kEye = 256, kHeight = 128;
constexpr std::uint32_t kLeftBar = 96, kRightBar = 144, kBarWidth = 8;

struct Picture {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};

// Black with a white vertical bar at `left` in the left eye and at `right` in the right eye.
Picture two_bars(std::uint32_t left, std::uint32_t right) {
    Picture p{.rgba = std::vector<std::uint8_t>(std::size_t{2 * kEye} * kHeight * 4), .width = 2 * kEye, .height = kHeight};
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < 2 * kEye; ++x) {
            const std::uint32_t at = x < kEye ? left : kEye + right;
            const std::uint8_t v = x >= at && x < at + kBarWidth ? 255 : 0;
            std::uint8_t* px = &p.rgba[4 * (std::size_t{y} * p.width + x)];
            px[0] = px[1] = px[2] = v;
            px[3] = 255;
        }
    return p;
}

// The weighted centre of a channel along a row or a column of the output (-1 when it is dark).
double centre_of(const std::vector<std::uint8_t>& texels, std::uint32_t width, int channel, std::uint32_t line, bool along_row,
                 std::uint32_t length) {
    double sum = 0, weighted = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::size_t at = along_row ? std::size_t{line} * width + i : std::size_t{i} * width + line;
        const double v = texels[4 * at + channel] > 64 ? texels[4 * at + channel] : 0;
        sum += v;
        weighted += v * (i + 0.5);
    }
    return sum > 0 ? weighted / sum : -1;
}

class FrameViewGpu : public vp::test::PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        state.output.output_mode = OutputMode::Anaglyph;
        target = output_texture(output);
    }

    // The picture shown as a packed side-by-side still, red-cyan as the program draws it.
    void show_side_by_side(const Picture& picture) {
        video.pipeline.emplace(build({picture.width, picture.height}, output, OutputMode::Anaglyph));
        vp::VideoPipeline& pipe = *video.pipeline;
        ASSERT_TRUE(pipe.prepare_for_source({.kind = vp::SourceDescription::Kind::StillPicture, .frame = {picture.width, picture.height}},
                                            output));
        pipe.set_view_mode(ViewMode::SbsFull);
        pipe.set_output_mode(OutputMode::Anaglyph);
        pipe.set_output_options(settings::AnaglyphPreset::RedCyanTrue, settings::InterleavedMode::Row);
        ASSERT_TRUE(pipe.upload_rgba_picture({.width = picture.width, .height = picture.height, .rgba = picture.rgba}));
        video.source = {picture.width, picture.height};
    }

    // One frame: the view step, then the whole pipeline into the target, read back.
    std::vector<std::uint8_t> frame_texels() {
        keep_frame_view(view, video, media, {output.width, output.height}, settings, state, frame);
        draw(*video.pipeline, &target);
        return read_rgba8(target);
    }

    // Where the left eye's bar (red) and the right eye's (green) lie along the middle row.
    std::pair<double, double> bars() {
        const auto texels = frame_texels();
        return {centre_of(texels, output.width, 0, output.height / 2, true, output.width),
                centre_of(texels, output.width, 1, output.height / 2, true, output.width)};
    }

    vp::PixelSize output{kEye, kHeight};
    gpu::Texture target;
    native::shell::SharedWindowState state;
    control::SettingsInForce settings{settings::SettingsSnapshot{}};
    playback::MediaState media;
    presenter::VideoOutput video;
    presenter::FrameFacts frame;
    FrameView view;
};

TEST_F(FrameViewGpu, TenConvergenceStepsMoveTheEyesApartByTheShiftTheViewMathsGive) {
    show_side_by_side(two_bars(kLeftBar, kLeftBar));
    const auto [left0, right0] = bars();
    EXPECT_NEAR(left0, kLeftBar + kBarWidth / 2.0, 0.5);
    EXPECT_NEAR(right0, left0, 0.5);
    state.stereo.convergence = 0.01f;  // ten steps of 0.001
    const auto [left1, right1] = bars();
    const PipelineView wanted = pipeline_view({.mode = ViewMode::SbsFull, .packed_source = true},
                                              {.stereo = view::stereo_inputs_of(state)});
    const double expected = wanted.depth.stereo_shift * kEye;  // the picture fills the output eye
    EXPECT_NEAR((right1 - left1) - (right0 - left0), expected, 1.0);
    EXPECT_LT(left1, left0);   // the left (red) image moves left,
    EXPECT_GT(right1, right0);  // the right (cyan) one right
    EXPECT_TRUE(frame.picture_changed);
}

TEST_F(FrameViewGpu, TheDisplaysEyeSwapExchangesTheEyes) {
    show_side_by_side(two_bars(kLeftBar, kRightBar));
    const auto [left0, right0] = bars();
    EXPECT_NEAR(left0, kLeftBar + kBarWidth / 2.0, 0.5);
    EXPECT_NEAR(right0, kRightBar + kBarWidth / 2.0, 0.5);
    settings::SettingsSnapshot swapped;
    swapped.display.display_swap_eyes_windowed = true;
    settings = control::SettingsInForce(swapped);
    const auto [left1, right1] = bars();
    EXPECT_NEAR(left1, right0, 0.5);
    EXPECT_NEAR(right1, left0, 0.5);
}

TEST_F(FrameViewGpu, ZoomAndPanMoveThePictureAboutTheEyesCentre) {
    show_side_by_side(two_bars(kLeftBar, kRightBar));
    const auto [left0, right0] = bars();
    state.playback.flat_view.zoom = 2.0f;
    const auto [left1, right1] = bars();
    const double middle = kEye / 2.0;
    EXPECT_NEAR(left1, (left0 - middle) * 2 + middle, 1.0);
    EXPECT_NEAR(right1, (right0 - middle) * 2 + middle, 1.0);
    state.playback.flat_view.pan_x = 0.1f;  // a tenth of the eye further right comes into view
    const auto [left2, right2] = bars();
    EXPECT_NEAR(left2, left1 - 0.1 * kEye * 2, 1.0);
    EXPECT_NEAR(right2, right1 - 0.1 * kEye * 2, 1.0);
    state.playback.flat_view.pan_x = 0.9f;  // beyond the picture: held at its edge
    bars();
    EXPECT_FLOAT_EQ(state.playback.flat_view.pan_x, 0.25f);
    EXPECT_FLOAT_EQ(state.playback.flat_view.fit_width, 1.0f);
}

TEST_F(FrameViewGpu, AQuarterTurnLaysTheBarsDown) {
    output = {kHeight * 2, kHeight * 2};  // square: the turned picture keeps its scale's meaning
    target = output_texture(output);
    show_side_by_side(two_bars(kLeftBar, kLeftBar));
    const auto upright = frame_texels();
    // Upright: the bar crosses the middle row, and the middle column is dark (the bar is left of it).
    EXPECT_GT(centre_of(upright, output.width, 0, output.height / 2, true, output.width), 0);
    state.view.picture_turn_degrees = 90.0f;
    const auto turned = frame_texels();
    // Turned: the bar lies across the middle column, and no row crossing the middle is lit alone.
    const double across = centre_of(turned, output.width, 0, output.width / 2, false, output.height);
    EXPECT_GT(across, 0);
    const double row_lit = centre_of(turned, output.width, 0, static_cast<std::uint32_t>(across), true, output.width);
    EXPECT_NEAR(row_lit, output.width / 2.0, output.width * 0.3);  // lit along the whole row
}

// A flat picture made 3D from its depth: a near plane with vertical bars. The disparity between
// the eyes grows with the 3D strength and is gone at strength 0.
class StrengthGpu : public FrameViewGpu {
protected:
    double disparity(float strength) {
        state.stereo.depth_strength = strength;
        const auto texels = frame_texels();
        const double l = centre_of(texels, output.width, 0, output.height / 2, true, output.width / 2);
        double sum = 0, weighted = 0;
        for (std::uint32_t x = output.width / 2; x < output.width; ++x) {
            const double v = texels[4 * (std::size_t{output.height / 2} * output.width + x)];
            if (v > 64) sum += v, weighted += v * (x - output.width / 2 + 0.5);
        }
        return weighted / sum - l;
    }
};

TEST_F(StrengthGpu, MoreStrengthWidensTheDisparityAndNoneMakesTheEyesEqual) {
    constexpr std::uint32_t kWide = 1024;  // a wide eye, so that the disparity spans pixels
    state.output.output_mode = OutputMode::Sbs;
    output = {2 * kWide, kHeight};
    target = output_texture(output);
    Picture flat{.rgba = std::vector<std::uint8_t>(std::size_t{kWide} * kHeight * 4), .width = kWide, .height = kHeight};
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWide; ++x) {
            std::uint8_t* px = &flat.rgba[4 * (std::size_t{y} * kWide + x)];
            px[0] = px[1] = px[2] = x >= 4 * kLeftBar && x < 4 * kLeftBar + kBarWidth ? 255 : 0;
            px[3] = 255;
        }
    video.pipeline.emplace(build({kWide, kHeight}, output, OutputMode::Sbs));
    vp::VideoPipeline& pipe = *video.pipeline;
    ASSERT_TRUE(pipe.prepare_for_source({.kind = vp::SourceDescription::Kind::StillPicture, .frame = {kWide, kHeight}}, output));
    pipe.set_view_mode(ViewMode::DepthDriven);
    ASSERT_TRUE(pipe.upload_rgba_picture({.width = kWide, .height = kHeight, .rgba = flat.rgba}));
    const std::vector<std::uint8_t> near(64 * 32, 255);  // everything in front of the screen plane
    ASSERT_TRUE(pipe.install_depth_map(near, 64, 32, true));
    video.source = {kWide, kHeight};

    const double none = disparity(0.0f);
    const double some = disparity(0.01f);
    const double more = disparity(0.02f);
    EXPECT_NEAR(none, 0.0, 0.25);
    EXPECT_GT(std::abs(some), 1.5);
    EXPECT_NEAR(more, 2 * some, 0.5);  // the disparity follows the strength
}

}  // namespace
}  // namespace nuvra::app::render_loop::frame_view
