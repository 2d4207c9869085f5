// The view controls as the pipeline takes them: convergence as the shift between the eyes, the eye
// order, the quarter turns, the eye a flat view shows, and the framing facts with the zoom and pan
// kept within them.
#include <gtest/gtest.h>

#include <cmath>

#include "app/render_loop/frame_view/view_controls.h"

namespace nuvra::app::render_loop::frame_view {
namespace {

using settings::OutputMode;
using settings::ViewMode;

ViewControls controls(OutputMode output = OutputMode::Anaglyph) {
    ViewControls c;
    c.stereo.output_mode = output;
    return c;
}

TEST(ViewControls, AQuarterTurnIsTheNearestWholeTurnClockwise) {
    const struct {
        float degrees;
        std::uint8_t turns;
    } cases[] = {{0, 0}, {90, 1}, {180, 2}, {-90, 3}, {-180, 2}, {270, 3}, {450, 1}, {44, 0}, {46, 1}, {NAN, 0}, {INFINITY, 0}};
    for (const auto& c : cases) EXPECT_EQ(quarter_turns_of(c.degrees), c.turns) << c.degrees;
}

TEST(ViewControls, APackedPictureShiftsItsViewsByTheConvergenceHeldOnScreenWhileZoomed) {
    ShownPicture sbs{.mode = ViewMode::SbsFull, .packed_source = true};
    ViewControls c = controls();
    c.stereo.convergence = 0.01f;
    EXPECT_FLOAT_EQ(pipeline_view(sbs, c).depth.stereo_shift, 0.01f);
    c.stereo.convergence_offset = 0.005f;
    EXPECT_FLOAT_EQ(pipeline_view(sbs, c).depth.stereo_shift, 0.015f);
    c.stereo.zoom = 3;
    EXPECT_FLOAT_EQ(pipeline_view(sbs, c).depth.stereo_shift, 0.005f);
}

TEST(ViewControls, EyesMadeFromDepthTakeTheStereoBlocksConvergence) {
    ShownPicture flat{.mode = ViewMode::DepthDriven};
    ViewControls c = controls();
    c.stereo.convergence = 0.1f;
    c.stereo.depth_strength = 0.02f;
    const PipelineView view = pipeline_view(flat, c);
    EXPECT_FLOAT_EQ(view.depth.stereo_shift, view::stereo_render_params(c.stereo, false).convergence);
    EXPECT_NE(view.depth.stereo_shift, 0.1f);  // the screen-plane curve of the anaglyph output
    EXPECT_FLOAT_EQ(view.depth.strength, 0.02f);
}

TEST(ViewControls, TheStrengthAndDepthShapeReachTheSettingsStep) {
    ViewControls c = controls(OutputMode::Sbs);
    c.stereo.depth_strength = 0.015f;
    c.depth_shape = 0.8f;
    const PipelineView view = pipeline_view({.mode = ViewMode::DepthDriven}, c);
    EXPECT_FLOAT_EQ(view.depth.strength, 0.015f);
    EXPECT_FLOAT_EQ(view.depth.gamma, 0.8f);
    c.stereo.depth_strength = 0;
    EXPECT_EQ(pipeline_view({.mode = ViewMode::DepthDriven}, c).depth.strength, 0.0f);
}

TEST(ViewControls, TheDisplaysSwapOfTheWindowStateAndTheFilesOwnChoiceOrderTheEyes) {
    ShownPicture sbs{.mode = ViewMode::SbsFull, .packed_source = true};
    ViewControls c = controls();
    EXPECT_FALSE(pipeline_view(sbs, c).eyes.swap_eyes);
    c.swap_windowed = true;
    EXPECT_TRUE(pipeline_view(sbs, c).eyes.swap_eyes);
    c.fullscreen = true;  // the fullscreen swap is off
    EXPECT_FALSE(pipeline_view(sbs, c).eyes.swap_eyes);
    sbs.swap_override = true;  // the file's own swap, with the display's on top
    EXPECT_TRUE(pipeline_view(sbs, c).eyes.swap_eyes);
    c.swap_fullscreen = true;
    EXPECT_FALSE(pipeline_view(sbs, c).eyes.swap_eyes);
}

TEST(ViewControls, APackedPictureShownFlatShowsItsLeftView) {
    ViewControls c = controls();
    EXPECT_EQ(pipeline_view({.mode = ViewMode::TwoD, .packed_source = true}, c).mono_eye, 0);
    EXPECT_EQ(pipeline_view({.mode = ViewMode::TwoD}, c).mono_eye, 2);
    EXPECT_EQ(pipeline_view({.mode = ViewMode::SbsFull, .packed_source = true}, c).mono_eye, 2);
}

TEST(ViewControls, ZoomAndPanComeFromTheFlatView) {
    ViewControls c = controls();
    c.stereo.zoom = 2;
    c.stereo.pan_x = 0.1f;
    c.stereo.pan_y = -0.05f;
    const PipelineView view = pipeline_view({.mode = ViewMode::SbsFull, .packed_source = true}, c);
    EXPECT_FLOAT_EQ(view.zoom, 2);
    EXPECT_FLOAT_EQ(view.pan[0], 0.1f);
    EXPECT_FLOAT_EQ(view.pan[1], -0.05f);
}

TEST(ViewControls, AFittedPictureGivesItsShareAndTheZoomOfOnePixelPerPixel) {
    // A 640 x 480 picture on a 1920 x 1080 eye: pillarboxed to 1440 x 1080.
    const FlatViewFacts facts = flat_view_facts(
        {.output_width = 1920, .output_height = 1080, .output_mode = OutputMode::Anaglyph, .picture_width = 640, .picture_height = 480});
    EXPECT_NEAR(facts.fit_width, 0.75f, 1e-6);
    EXPECT_FLOAT_EQ(facts.fit_height, 1);
    EXPECT_NEAR(facts.fit_x, 0.125f, 1e-6);
    EXPECT_NEAR(facts.one_to_one_zoom, 640.0f / 1440.0f, 1e-6);
}

TEST(ViewControls, ZoomAndPanAreKeptWithinThePicture) {
    const FlatViewFacts facts{.fit_width = 1, .fit_height = 0.5f, .one_to_one_zoom = 8};
    EXPECT_EQ(clamp_zoom_pan({.zoom = 0.5f, .pan_x = 0.3f, .pan_y = 0.1f}, facts), (ZoomPan{1, 0, 0}));
    EXPECT_EQ(clamp_zoom_pan({.zoom = 25}, facts).zoom, 16);  // twice the one-to-one zoom
    const ZoomPan two = clamp_zoom_pan({.zoom = 2, .pan_x = 0.4f, .pan_y = 0.4f}, facts);
    EXPECT_FLOAT_EQ(two.pan_x, 0.25f);  // 0.5 - 1 / 4
    EXPECT_FLOAT_EQ(two.pan_y, 0.0f);   // half the height still fits
    const ZoomPan four = clamp_zoom_pan({.zoom = 4, .pan_x = -1, .pan_y = -1}, facts);
    EXPECT_FLOAT_EQ(four.pan_x, -0.375f);
    EXPECT_FLOAT_EQ(four.pan_y, -0.125f);
    EXPECT_EQ(clamp_zoom_pan({.zoom = NAN, .pan_x = NAN}, facts), (ZoomPan{1, 0, 0}));
}

}  // namespace
}  // namespace nuvra::app::render_loop::frame_view
