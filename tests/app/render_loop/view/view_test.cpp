// Framing, picking, the flat view's pan, the scene camera, orientation and the volume view.
#include <cmath>

#include <gtest/gtest.h>

#include "app/render_loop/view/framing.h"
#include "app/render_loop/view/orientation.h"
#include "app/render_loop/view/picking.h"
#include "app/render_loop/view/volume_view.h"
#include "core/float16.h"

namespace nuvra::app::render_loop::view {
namespace {

using settings::ViewMode;

void expect_framing(const ViewFraming& actual, const ViewFraming& expected, const char* name) {
    EXPECT_NEAR(actual.width, expected.width, 1e-4) << name;
    EXPECT_NEAR(actual.height, expected.height, 1e-4) << name;
    EXPECT_NEAR(actual.x, expected.x, 1e-4) << name;
    EXPECT_NEAR(actual.y, expected.y, 1e-4) << name;
}

TEST(Framing, PicturesAndScenesKeepTheirAspectInTheEye) {
    const FramingInputs eye_1080{.output_width = 1920, .output_height = 1080};
    struct Case {
        const char* name;
        FramingInputs in;
        ViewFraming expected;
    };
    auto with = [&](auto change) {
        FramingInputs in = eye_1080;
        change(in);
        return in;
    };
    const std::vector<Case> cases = {
        {"a 4:3 picture in a 16:9 eye", with([](auto& in) { in.picture_width = 1440, in.picture_height = 1080; }),
         {0.75f, 1, 0.125f, 0}},
        {"a 640 x 480 picture at most one output pixel per picture pixel",
         with([](auto& in) { in.picture_width = 640, in.picture_height = 480, in.max_zoom = 1; }),
         {1 / 3.0f, 480 / 1080.0f, 1 / 3.0f, (1 - 480 / 1080.0f) / 2}},
        {"a wide picture in the left half band",
         with([](auto& in) { in.picture_width = 3840, in.picture_height = 1080, in.band_width = 0.5f; }),
         {0.5f, (960 / 1080.0f) / (3840 / 1080.0f), 0, (1 - 0.25f) / 2}},
        {"a quarter-turned source", with([](auto& in) { in.picture_width = 1080, in.picture_height = 1920, in.source_turns = 1; }),
         {1, 1, 0, 0}},
        {"no picture: the whole band", with([](auto& in) { in.picture_width = 0, in.picture_height = 1080; }), {1, 1, 0, 0}},
        {"no output height", with([](auto& in) { in.output_height = 0, in.picture_width = 4, in.picture_height = 3; }),
         {1, 1, 0, 0}},
        {"a scene framed 16:9", with([](auto& in) { in.scene_camera_kind = 2, in.aspect_choice = 3; }), {1, 1, 0, 0}},
        {"a scene framed 1:1", with([](auto& in) { in.scene_camera_kind = 2, in.aspect_choice = 6; }),
         {0.5625f, 1, 0.21875f, 0}},
        {"a scene framed 21:9 on a square output",
         with([](auto& in) { in.scene_camera_kind = 2, in.aspect_choice = 2, in.output_width = 1000, in.output_height = 1000; }),
         {1, 0.4285714f, 0, 0.2857143f}},
        {"a file camera with fx 0 falls through to the whole band",
         with([](auto& in) {
             in.scene_camera_kind = 2, in.aspect_choice = 1;
             in.file_camera = FramingInputs::FileCamera{0, 1000, 1920, 1080};
         }),
         {1, 1, 0, 0}},
    };
    for (const Case& c : cases) expect_framing(compute_view_framing(c.in), c.expected, c.name);

    const FramingInputs full_sbs{.output_width = 3840, .output_height = 1080, .output_mode = OutputMode::SbsFull};
    EXPECT_EQ(output_eye_size(full_sbs).first, 1920u);
    EXPECT_EQ(output_eye_size({.output_height = 1080, .output_mode = OutputMode::FramePacked}).second, 529u);
    FramingInputs edited = eye_1080;
    edited.picture_width = 2000, edited.picture_height = 1000, edited.editing_active = true;
    edited.crop_width = 0.5f;
    EXPECT_EQ(eye_pixel_size(edited), (EyePixelSize{1920, 1080, 1000, 1000}));
}

TEST(Framing, ThePictureBesidePanels) {
    const PictureBand beside = picture_band_beside_panels(1000, {{660, 0, 340, 800, PanelSide::Right}}, false);
    EXPECT_EQ(beside.offset, 0.0f);
    EXPECT_NEAR(beside.width, 0.66f, 1e-6);
    const PictureBand halved = picture_band_beside_panels(1000, {{0, 0, 100, 800, PanelSide::Left}}, true);
    EXPECT_NEAR(halved.offset, 0.2f, 1e-6);  // 100 of half the width
    EXPECT_EQ(picture_band_beside_panels(1000, {}, false), PictureBand{});
    EXPECT_EQ(picture_band_beside_panels(1000, {{0, 0, 400, 800, PanelSide::Left}, {600, 0, 400, 800, PanelSide::Right}}, false),
              PictureBand{});  // less than a quarter left: the picture keeps the whole window
    EXPECT_EQ(side_panel_width(1000, 2000.0f), 500.0f);
    EXPECT_EQ(side_panel_width(1000, std::nullopt), 340.0f);
    EXPECT_EQ(side_panel_width(3000, std::nullopt), 440.0f);

    PanelWindowInputs panels;
    panels.side = {.open = true, .docked_left = false, .width = 400};
    panels.first = {.visible = true, .rect = {4044, 12, 300, 600}};
    const auto rects = panel_window_rects(panels);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].kind, 1);
    EXPECT_EQ(rects[0].rect.x, 3340);      // kind 1 moves to its default column
    EXPECT_EQ(rects[1].rect.x, 4336 - 3340);  // docked right: 4736 - 400, shifted by 716 - 4056
}

TEST(Framing, TheEditorsPictureMatchesTheFramingOrMustBeRedone) {
    // A flat view with a source crop detected as (0.1, 0.2, 0.8, 0.6), edited with one quarter turn.
    EditorMatchInputs flat{.editing_active = true, .view_mode = ViewMode::SbsFull};
    flat.source_crop = flat.source_crop_swapped = std::array<float, 4>{0.1f, 0.2f, 0.8f, 0.6f};
    flat.has_source_crop = true;
    flat.crop_rect = {0.1f, 0.2f, 0.8f, 0.6f};
    flat.picture_turns = 1;
    flat.recorded = FramedRect{flat.crop_rect, 1, 0};
    flat.detection = FramedRect{{0.8f, 0.6f, 0.1f, 0.2f}, 3, 1};
    flat.editor_turns = 1, flat.editor_mirror = 1;
    auto with = [&](EditorMatchInputs in, auto change) {
        change(in);
        return in;
    };
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        EditorMatchInputs in;
        std::uint8_t match, match_hint_1;
    };
    const std::vector<Case> cases = {
        {"unchanged since the detection", flat, 0, 0},
        {"not editing", with(flat, [](auto& in) { in.editing_active = false; }), 2, 2},
        {"held", with(flat, [](auto& in) { in.held = true; }), 1, 1},
        {"an immersive projection", with(flat, [](auto& in) { in.immersive_projection = 1; }), 2, 2},
        {"the crop moved", with(flat, [](auto& in) { in.crop_rect[0] = 0.15f; }), 1, 1},
        {"a NaN in the record never matches",
         with(flat, [&](auto& in) { in.crop_rect[0] = nan, in.recorded->rect[0] = nan; }), 1, 1},
        {"the picture turned since", with(flat, [](auto& in) { in.picture_turns = 2; }), 1, 1},
        {"the detection in another orientation", with(flat, [](auto& in) { in.editor_turns = 3; }), 1, 1},
        {"the detection's halves not exchanged",
         with(flat, [](auto& in) { in.detection->rect = {0.1f, 0.2f, 0.8f, 0.6f}; }), 1, 1},
        {"no source crop needs no detection record",
         with(flat, [](auto& in) { in.has_source_crop = false, in.detection.reset(); }), 0, 0},
        {"detection blocked", with(flat, [](auto& in) { in.detection_blocked = true; }), 1, 1},
        {"nothing recorded", with(flat, [](auto& in) { in.recorded.reset(); }), 1, 1},
        {"an opening under way with a source crop", with(flat, [](auto& in) { in.open_request = true; }), 0, 1},
        {"the plain view", with(flat, [](auto& in) { in.view_mode = ViewMode::TwoD; }), 2, 1},
        {"a sphere view gives its stored answer", with(flat, [](auto& in) { in.view_mode = ViewMode::Rgbd, in.sphere_answer = 0; }), 0, 0},
        {"a sphere view with detection blocked",
         with(flat, [](auto& in) { in.view_mode = ViewMode::DepthDriven, in.detection_blocked = true; }), 1, 1},
        {"a held sphere view", with(flat, [](auto& in) { in.view_mode = ViewMode::DepthDriven, in.held = true; }), 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editor_source_match(c.in), c.match) << c.name;
        EXPECT_EQ(editor_source_match_with_hint(c.in, 1), c.match_hint_1) << c.name;
    }
    EXPECT_TRUE(detected_rect_unchanged(flat));
    EXPECT_FALSE(detected_rect_unchanged(with(flat, [](auto& in) { in.source_crop.reset(); })));

    // The orientation words: an edited flat photo turns back by the editor's turns; a plain sphere
    // view turns by the source's; anything else is upright.
    const OrientationInputs edited{.editing_active = true, .source_turns = 1, .editor_turns = 1, .editor_mirror = 1, .extra = 5};
    EXPECT_EQ(view_orientation_words(edited), (std::array<std::uint32_t, 4>{3, 1, 5, 0}));
    EXPECT_EQ(view_orientation_words({.view_mode = ViewMode::Rgbd, .source_turns = 1}), (std::array<std::uint32_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(view_orientation_words({.view_mode = ViewMode::Rgbd, .view_flag = true, .source_turns = 1}),
              (std::array<std::uint32_t, 4>{}));
    EXPECT_EQ(view_orientation_words({.view_mode = ViewMode::SbsFull, .editing_active = true, .source_turns = 1, .editor_turns = 1}),
              (std::array<std::uint32_t, 4>{}));
}

TEST(Picking, AClickInTheRightHalfPicksTheRightEye) {
    const PickGeometry sbs = stereo_pick_state({.output_mode = OutputMode::Sbs}, 1920, 1080, nullptr);
    EXPECT_EQ(sbs.arrangement, Arrangement::SideBySide);
    EXPECT_EQ(sbs.pick_mode, PickMode::SideBySide);
    struct Case {
        float x, y, u, v;
    };
    for (const Case& c : std::initializer_list<Case>{{960, 540, 0, 0.5f},      // the middle: the right eye's left edge
                                                     {1440, 270, 0.5f, 0.25f},  // the right eye's centre column
                                                     {480, 270, 0.5f, 0.25f},   // the same point of the left eye
                                                     {5000, -10, 1, 0}})        // outside: limited to the edge
    {
        const auto [u, v] = pointer_to_picture(sbs, c.x, c.y);
        EXPECT_FLOAT_EQ(u, c.u) << c.x;
        EXPECT_FLOAT_EQ(v, c.v) << c.x;
    }
    // The right half is the traced one (no grid here: the view point, flag set); the left half
    // gives its point with the second-half test, clear.
    EXPECT_TRUE(trace_through_disparity(sbs, 1440, 270).flag);
    EXPECT_FALSE(trace_through_disparity(sbs, 480, 270).flag);
    EXPECT_EQ(trace_through_disparity(sbs, 480, 270).point, (std::pair{0.5f, 0.25f}));

    const PickGeometry tb = stereo_pick_state({.output_mode = OutputMode::Tb}, 1920, 1080, nullptr);
    EXPECT_EQ(pointer_to_picture(tb, 960, 810), (std::pair{0.5f, 0.5f}));
    EXPECT_EQ(stereo_pick_state({.output_mode = OutputMode::LeiaSr}, 10, 10, nullptr).pick_mode, PickMode::Off);
    EXPECT_EQ(stereo_pick_state({.output_mode = OutputMode::Sbs, .duplicated_ui = true}, 10, 10, nullptr).pick_mode, PickMode::Off);

    // Zoom 2 around the view's centre: the centre stays, the corners go to 0.25 and 0.75.
    const PickGeometry zoomed = stereo_pick_state(
        {.output_mode = OutputMode::Anaglyph, .view = {.zoom = 2, .view_size = {1, 1}}}, 1000, 1000, nullptr);
    EXPECT_EQ(pointer_to_picture(zoomed, 500, 500), (std::pair{0.5f, 0.5f}));
    EXPECT_EQ(pointer_to_picture(zoomed, 0, 0), (std::pair{0.25f, 0.25f}));
    EXPECT_EQ(pointer_to_picture(zoomed, 1000, 1000), (std::pair{0.75f, 0.75f}));
    EXPECT_TRUE(pointer_on_picture(zoomed, 1000, 1000));
}

TEST(Picking, TracingThroughTheDisparityFindsTheSourcePoint) {
    // A uniform disparity of 0.1: the shown point u comes from the source point u - 0.1.
    DisparityGrid grid{.width = 32, .height = 2, .values = std::vector<float>(64, 0.1f)};
    const PickGeometry g = stereo_pick_state({.output_mode = OutputMode::MonoRight}, 1000, 1000, &grid);
    ASSERT_EQ(g.pick_mode, PickMode::Single);
    const TracedPoint traced = trace_through_disparity(g, 600, 500);
    EXPECT_FALSE(traced.flag);
    EXPECT_NEAR(traced.point.first, 0.5f, 0.002f);
    const TracedPoint plain = trace_through_disparity(stereo_pick_state({.output_mode = OutputMode::MonoRight}, 1000, 1000, nullptr),
                                                      600, 500);
    // Anaglyph traces nothing in a single view: the view point comes back.
    EXPECT_TRUE(trace_through_disparity(stereo_pick_state({.output_mode = OutputMode::Anaglyph}, 1000, 1000, &grid), 600, 500).flag);
    EXPECT_TRUE(plain.flag);
    EXPECT_FLOAT_EQ(plain.point.first, 0.6f);
    const SpreadPick spread = pick_with_spread(g, 100, 600, 500);
    EXPECT_NEAR(spread.spread, 2.5f / 1000, 1e-4);
    EXPECT_NEAR(disparity_at(grid, 2, -1), 0.1f, 1e-6);
}

TEST(Picking, TheFlatViewPansWithinOneEye) {
    native::shell::FlatView view;
    const PointerWindow window{.width = 0, .height = 0, .arrangement = Arrangement::SideBySide};
    EXPECT_EQ(virtual_view_size(window), (std::pair{1920.0f, 1080.0f}));
    drag_flat_view_pan(view, window, {.start_pointer = {500, 500}}, 0, 500);
    EXPECT_EQ(view.pan_x, 0.0f);  // at zoom 1 a drag changes nothing
    view.zoom = 2;
    view.fit_width = 1;
    drag_flat_view_pan(view, window, {.start_pointer = {960, 500}}, 0, 500);  // one eye's width to the left
    EXPECT_FLOAT_EQ(view.pan_x, 0.25f);  // 0.5, then limited to 0.5 - 0.5 / 2
    view.zoom = 50;  // above the limit: pulled back
    drag_flat_view_pan(view, window, {.start_pointer = {0, 0}}, 0, 0);
    EXPECT_EQ(view.zoom, 10.0f);

    native::shell::FlatView whole;
    EXPECT_EQ(pointer_to_eye_ndc(whole, window, 960, 0), (std::pair{-1.0f, 1.0f}));
    const PointerWindow sized{.width = 2560, .height = 1440, .ui_scale = 2, .arrangement = Arrangement::Single};
    const auto [w, h] = virtual_view_size(sized);
    EXPECT_FLOAT_EQ(h, 720 / 1.125f);
    EXPECT_FLOAT_EQ(w, 1280 / 1.125f);
    EXPECT_EQ(pointer_eye_point(sized, {w / 2, h}), (std::pair{0.5f, 1.0f}));
}

TEST(Picking, PictureSamples) {
    SampledPicture picture{.width = 2, .height = 1, .camera = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
    for (float value : {0.0f, 1.0f})  // a black and a white texel
        for (int c = 0; c < 4; ++c) picture.texels.push_back(float_to_half(value));
    EXPECT_FALSE(sample_picture_at_point(picture, {0, 0, -1}));  // behind the camera
    EXPECT_FALSE(sample_picture_at_point(picture, {3, 0, 1}));   // outside the picture
    EXPECT_FLOAT_EQ(sample_picture_at_point(picture, {-1, 0, 1})->at(0), 0.0f);  // u = 0: the first column alone
    EXPECT_FLOAT_EQ(sample_picture_at_point(picture, {1, 0, 1})->at(0), 1.0f);   // u = 1: the last column alone
    EXPECT_FLOAT_EQ(sample_picture_at_point(picture, {0, 0, 1})->at(0), 0.5f);
}

SceneCamera orbiting_camera() {
    SceneCamera camera;
    camera.pose.position = {0, 0, 5};
    camera.pose.look = {0, 0, -1};
    camera.home_pose = {.position = {0, 0, 5}, .side = {1, 0, 0}, .up = {0, 1, 0}, .look = {0, 0, -1}};
    camera.scene_radius = 2;
    orient_scene_camera(camera.pose, false);
    advance_scene_steering(camera, 5);
    return camera;
}

TEST(SceneCamera, OrbitRollAndRecenter) {
    std::optional<SceneCamera> view = orbiting_camera();
    const float yaw = view->yaw;
    orbit_scene_camera(view, 100, 0);
    EXPECT_NEAR(view->yaw - yaw, 0.26f, 1e-5);
    EXPECT_NEAR(std::hypot(view->pose.position[0], view->pose.position[2]), 5.0f, 1e-4);  // still on the orbit
    view->fine_control = 1;
    orbit_scene_camera(view, 100, 0);
    EXPECT_NEAR(view->yaw - yaw, 0.26f + 0.0325f, 1e-5);

    const Vec3f up = view->pose.up_reference;
    roll_scene_camera(*view, 90);
    EXPECT_NEAR(std::fabs(view->pose.up_reference[1]), 0.0f, 1e-5);
    roll_scene_camera(*view, -90);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(view->pose.up_reference[i], up[i], 1e-5);
    view->channels[1].velocity = {1, 1};
    roll_scene_camera(*view, 0);  // only clears the inputs
    EXPECT_EQ(view->channels[1].velocity, (std::array<float, 2>{0, 0}));

    recenter_scene_camera(view);
    EXPECT_NEAR(view->pose.position[2], 5.0f, 1e-5);
    EXPECT_NEAR(view->distance, 5.0f, 1e-5);
    view->home_centre = view->home_pose.position;  // home position on its centre: 5 % of the radius
    recenter_scene_camera(view);
    EXPECT_NEAR(view->distance, 0.1f, 1e-6);
    view->mode = 1;
    view->distance = 3;
    recenter_scene_camera(view);  // free flight keeps its orbit distance
    EXPECT_EQ(view->distance, 3.0f);

    CameraPose degenerate{.side = {0, 0, 0}, .look = {0, 1, 0}};
    const CameraPose before = degenerate;
    orient_scene_camera(degenerate, false);
    EXPECT_EQ(degenerate.look, before.look);
    std::optional<SceneCamera> none;
    orbit_scene_camera(none, 10, 10);
    EXPECT_FALSE(none);
}

TEST(SceneCamera, LookAroundAndTheRotationGesture) {
    const auto now = std::chrono::steady_clock::now();
    LookState look{.enabled = true, .direct = true, .pitch = 1.41f, .vertical_inertia = true};
    look_drag(look, 0, 10, now);
    EXPECT_FLOAT_EQ(look.pitch, kPitchLimit);
    EXPECT_FALSE(look.vertical_inertia);
    EXPECT_TRUE(look.moved);
    LookState drag{.enabled = true, .pitch = 1.4f, .vertical_velocity = 1};
    look_drag(drag, 5, 100, now);
    EXPECT_FLOAT_EQ(drag.pending_pitch, (kPitchLimit - 1.4f) / 0.003f);
    EXPECT_EQ(drag.pending_yaw, 5.0f);

    const float deg = 3.1415927f / 180;
    const auto across = rotation_gesture_angle(-100 * std::cos(deg), 100 * std::sin(deg), -100 * std::cos(deg),
                                               -100 * std::sin(deg), 0, 0);
    ASSERT_TRUE(across);
    EXPECT_NEAR(*across, 2 * deg, 1e-4);  // from 179° to -179° is +2°, not -358°
    EXPECT_FALSE(rotation_gesture_angle(59, 0, 0, 100, 0, 0));
}

TEST(Orientation, LevellingTurnsAboutTheViewAxis) {
    PictureViewState view;
    const auto axis = view_axis(view);
    EXPECT_NEAR(axis[2], 1.0f, 1e-6);
    EXPECT_NEAR(axis[0], 0.0f, 1e-6);

    Quaternion q{0, 0, 0, 1};
    EXPECT_NEAR(level_angle_from_view(view, q), 0.0f, 1e-4);
    rotate_by_quaternion(q, view, 0.2f);
    EXPECT_NEAR(level_angle_from_view(view, q), 0.2f * 57.29578f, 1e-3);  // turning by x raises the angle by x
    view.view_yaw = 0.7f;
    view.view_pitch = -0.3f;
    Quaternion tilted{0, 0, 0, 1};
    const float before = level_angle_from_view(view, tilted);
    rotate_by_quaternion(tilted, view, -0.1f);
    EXPECT_NEAR(level_angle_from_view(view, tilted) - before, -0.1f * 57.29578f, 1e-3);

    Quaternion unnormalised{0, 0, 0, 2};
    rotate_by_quaternion(unnormalised, view, 0);
    EXPECT_EQ(unnormalised, (Quaternion{0, 0, 0, 1}));
    Quaternion twisted{0, 0, 0, 1};
    twist_gesture(twisted, view, 50, 0, 0, 50, 0, 0);  // 50 px from the centre: nothing
    EXPECT_EQ(twisted, (Quaternion{0, 0, 0, 1}));
    PictureViewState level_view;
    Quaternion levelled{0, 0, 0, 1};
    apply_level_control(levelled, level_view, 0.5f + 0.4f / 360);  // target 0°: less than half a degree off
    EXPECT_EQ(levelled, (Quaternion{0, 0, 0, 1}));
    apply_level_control(levelled, level_view, 0.75f);  // target 90°
    EXPECT_NEAR(level_angle_from_view(level_view, levelled), 90.0f, 1e-2);
}

TEST(Orientation, ResetViewAndMotion) {
    native::shell::SharedWindowState state;
    state.stereo.convergence = 0.1f;
    state.stereo.depth_strength = 0.02f;
    state.playback.flat_view.zoom = 3;
    PictureViewState view;
    view.view_yaw = 1;
    view.velocities[2] = 0.5f;
    view.cached.valid = true;
    view.scene = orbiting_camera();
    view.scene->pose.position = {9, 9, 9};
    reset_view(state, view);
    EXPECT_EQ(view.view_yaw, 0.0f);
    EXPECT_FALSE(view_coasting(view));
    EXPECT_FALSE(view.cached.valid);
    EXPECT_NEAR(view.scene->pose.position[2], 5.0f, 1e-5);
    EXPECT_EQ(state.stereo.convergence, 0.0f);
    EXPECT_EQ(state.stereo.depth_strength, 0.01f);
    EXPECT_EQ(state.stereo.depth_shape, 0.65f);
    EXPECT_EQ(state.playback.flat_view.zoom, 1.0f);
    std::vector<ui::toasts::QueuedToast> toasts;
    state.toast_queue.drain_into(toasts);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].id, "view-reset");

    PictureViewState surround{.check_switch = 1, .view_mode = ViewMode::Rgbd};
    surround.has_cached_picture = true;
    surround.cached = {.valid = true, .values = {0, 0, surround.view_fov, surround.view_aspect},
                       .rotation = current_view_rotation(surround)};
    EXPECT_FALSE(view_changed_since_cache(surround));
    surround.view_yaw = std::nextafter(0.0f, 1.0f);  // the smallest step counts
    EXPECT_TRUE(view_changed_since_cache(surround));

    PictureViewState dragging;
    dragging.drag = {.present = 1, .velocity = {3, 0}, .held = 1};
    EXPECT_FALSE(view_coasting(dragging));  // still held: not coasting
    dragging.drag.held = 0;
    EXPECT_TRUE(view_coasting(dragging));

    PictureViewState splat{.scene = SceneCamera{}, .scene_is_splat = true};
    splat.lens = {.aperture_radius = 0.1f, .focus_distance = 2.0f, .held_target = 2.0f};
    EXPECT_FALSE(scene_lens_animating(splat));
    splat.lens.manual_focus = 3.0f;
    EXPECT_TRUE(scene_lens_animating(splat));
}

TEST(VolumeView, FramingTheSliceAndDraggingTheCropBox) {
    VolumeView volume{.dims = {512, 512, 100}};
    VolumeViewTransform t = volume_view_transform(volume, 1);
    EXPECT_FLOAT_EQ(t.view_size[0], 512);
    EXPECT_FLOAT_EQ(t.view_size[1], 512);
    EXPECT_NEAR(t.cursor[0], 0.5f, 1e-6);
    EXPECT_NEAR(t.texture_origin[0], 0.0f, 1e-6);  // the corner at -0.5 voxels
    EXPECT_NEAR(t.texture_x[0], 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(t.depth_extent, 100);
    t = volume_view_transform(volume, 16.0f / 9);
    EXPECT_NEAR(t.view_size[0], 512 * 16.0f / 9, 1e-3);
    EXPECT_FLOAT_EQ(t.view_size[1], 512);
    volume.voxel_axes = {{{1, 0, 0}, {2, 0, 0}, {0, 0, 0}}};  // singular: as the unit axes
    EXPECT_FLOAT_EQ(volume_view_transform(volume, 1).view_size[0], 512);

    const Mat4d identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    VolumeView box{.crop_min = {0.2f, 0.2f, 0.2f}, .crop_max = {0.8f, 0.8f, 0.8f}};
    const BoxHit hit = volume_probe_at(box, {0.5f, 0.5f}, identity);  // a ray along +z through the box
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.face, 4);  // enters through the minimum z face
    EXPECT_FALSE(volume_probe_at(box, {0.9f, 0.5f}, identity).hit);

    // Dragging the minimum x face far to the right stops 0.02 short of the maximum.
    const auto [axis, value] = drag_crop_face(box, 0, {0, 0}, {5, 0}, identity);
    EXPECT_EQ(axis, 0);
    EXPECT_FLOAT_EQ(value, 0.78f);
    EXPECT_FLOAT_EQ(box.crop_min[0], 0.78f);
    // A drag along the face's axis follows the pointer: 0.1 to the left moves it by 0.1.
    box.crop_min[0] = 0.2f;
    drag_crop_face(box, 1, {0.3f, 0}, {0.2f, 0}, identity);
    EXPECT_NEAR(box.crop_max[0], 0.8f - 0.1f, 1e-5);
    EXPECT_EQ(inverse(Mat4d{}), std::nullopt);
}

}  // namespace
}  // namespace nuvra::app::render_loop::view
