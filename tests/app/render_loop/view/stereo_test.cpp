// Stereo parameters, depth model and depth stage choices, source formats and eye order.
#include <cmath>

#include <gtest/gtest.h>

#include "app/render_loop/view/depth_choice.h"
#include "app/render_loop/view/stereo_format.h"
#include "app/render_loop/view/stereo_params.h"

namespace nuvra::app::render_loop::view {
namespace {

using settings::ViewMode;

constexpr settings::OutputMode kSbs = settings::OutputMode::Sbs, kAnaglyph = settings::OutputMode::Anaglyph;

TEST(StereoParams, ZoomScreenPlaneAndLimits) {
    struct Case {
        const char* name;
        StereoInputs in;
        float depth, convergence, zoom;
    };
    const std::vector<Case> cases = {
        {"zoom halves the convergence in a plain mode",
         {.depth_strength = 0.01f, .convergence = 0.1f, .zoom = 2, .output_mode = kSbs}, 0.01f, 0.05f, 2},
        {"anaglyph at zoom 2 halves the depth strength",
         {.depth_strength = 0.02f, .convergence = 0, .zoom = 2, .output_mode = kAnaglyph}, 0.01f, 0, 2},
        {"a stereo source is never zoomed",
         {.depth_strength = 0.01f, .convergence = 0.1f, .stereo_format = 3, .zoom = 2, .output_mode = kSbs}, 0.01f,
         0.1f, 1},
        {"the editor keeps convergence at 0",
         {.depth_strength = 0.01f, .convergence = 0.1f, .editor_open = true, .output_mode = kSbs}, 0.01f, 0, 1},
        {"the offset is added",
         {.depth_strength = 0.01f, .convergence = 0.1f, .convergence_offset = 0.05f, .output_mode = kSbs}, 0.01f,
         0.15f, 1},
    };
    for (const Case& c : cases) {
        const StereoRenderParams p = stereo_render_params(c.in, false);
        EXPECT_FLOAT_EQ(p.depth_strength, c.depth) << c.name;
        EXPECT_FLOAT_EQ(p.convergence, c.convergence) << c.name;
        EXPECT_FLOAT_EQ(p.half_convergence, std::fabs(c.convergence) / 2) << c.name;
        EXPECT_EQ(p.zoom, c.zoom) << c.name;
    }

    // A screen plane of NaN behaves like 0.5; the curve bends the convergence in anaglyph.
    StereoInputs plane{.depth_strength = 0.02f, .convergence = 0.1f, .screen_plane = 0.5f, .screen_plane_mode = true,
                       .output_mode = kAnaglyph};
    const float at_half = stereo_render_params(plane, false).convergence;
    plane.screen_plane = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(stereo_render_params(plane, false).convergence, at_half);
    plane.screen_plane = 0.8f;
    EXPECT_NE(stereo_render_params(plane, false).convergence, at_half);

    const StereoRenderParams shifted = stereo_render_params({.eye_shift_x = 100, .eye_shift_y = -50}, true);
    EXPECT_EQ(shifted.eye_shift_x, 64);
    EXPECT_EQ(shifted.eye_shift_y, -32);
    EXPECT_EQ(shifted.zoom, 1.0f);
    EXPECT_FLOAT_EQ(stereo_render_params({.depth_strength = 0.02f}, false).limit, 2.5f);  // ceil(10 - 0.0001) / 4
    EXPECT_FLOAT_EQ(stereo_render_params({.depth_strength = 0.02f, .fixed_limit = true}, false).limit, 1.6f);
    EXPECT_FLOAT_EQ(stereo_render_params({.limit = 3.0f}, false).limit, 3.0f);

    const StereoRenderParams a = stereo_render_params({.convergence = 0.1f}, false);
    EXPECT_EQ(render_params_fingerprint(a), render_params_fingerprint(stereo_render_params({.convergence = 0.1f}, false)));
    EXPECT_NE(render_params_fingerprint(a), render_params_fingerprint(stereo_render_params({.convergence = 0.11f}, false)));
}

TEST(StereoParams, SmallDecisions) {
    ViewParams with_nan{.first_id = 1, .geometry = std::array<float, 8>{}};
    (*with_nan.geometry)[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(view_params_eq(with_nan, with_nan));
    EXPECT_TRUE(view_params_eq({.first_id = 1}, {.first_id = 1}));
    EXPECT_FALSE(view_params_eq({.first_id = 1}, {.second_id = 1}));

    EXPECT_EQ(frames_to_duration(24, 24.0, 1000), std::chrono::seconds(1));
    EXPECT_EQ(frames_to_duration(24, 24.0, 2000), std::chrono::milliseconds(500));
    EXPECT_EQ(frames_to_duration(0, 24.0, 1000), std::nullopt);
    EXPECT_EQ(frames_to_duration(1, 0.0, 1000), std::nullopt);
    EXPECT_EQ(frames_to_duration(1, 1e300, 1000), std::chrono::nanoseconds(0));

    EXPECT_FALSE(depth_needed(0, 7, {.output_mode = kAnaglyph, .depth_strength = 0.01f}));  // a stored kind
    EXPECT_TRUE(depth_needed(0, std::nullopt, {.output_mode = kAnaglyph, .depth_strength = 0.01f}));
    EXPECT_FALSE(depth_needed(0, std::nullopt, {.output_mode = kAnaglyph, .diagnostic_mode = native::shell::DiagnosticMode::BlackBarDetection, .depth_strength = 0.01f}));
    EXPECT_TRUE(depth_needed(0, std::nullopt, {.output_mode = settings::OutputMode::MonoLeft, .depth_flag = true}));
    EXPECT_FALSE(depth_needed(0, std::nullopt, {.output_mode = settings::OutputMode::MonoLeft, .forcing = true, .depth_flag = true}));
    EXPECT_EQ(depth_drawing_wanted(true, false, true), 0x10001u);
}

TEST(DepthChoice, TheModelAndSizeThatRunNow) {
    struct Case {
        const char* name;
        DepthChoiceInputs in;
        DepthChoice expected;
    };
    const std::vector<Case> cases = {
        {"video default", {}, {0, 518}},
        {"a still with 255 takes the video model", {.source_is_still = true}, {0, 518}},
        {"a sphere view", {.sphere_view = true}, {15, 518}},
        {"a sphere without its own model follows the still rule",
         {.stills_depth_model = 2, .sphere_depth_model = 255, .source_is_still = true, .sphere_view = true}, {2, 518}},
        {"a choice of 200 is the last row", {.depth_model = 200}, {16, 518}},
        {"FP32 only turns an FP16 row into belmara-fp32", {.fp32_models_only = true}, {11, 512}},
        {"FP32 only keeps an FP32 row", {.depth_model = 12, .fp32_models_only = true}, {12, 256}},
        {"belmara-fp32 without the need runs its FP16 sibling", {.depth_model = 11}, {10, 512}},
        {"the export wins over the performance test",
         {.export_depth_override = pack_depth_override(2, 364), .perf_test_depth_override = pack_depth_override(5, 252)},
         {2, 364}},
        {"the performance test's override", {.perf_test_depth_override = pack_depth_override(5, 0)}, {5, 1036}},
        {"the worker's own pair is taken as it is", {.worker_depth_model = {.row = 3, .input_size = 300}}, {3, 300}},
    };
    for (const Case& c : cases) EXPECT_EQ(running_depth_model(c.in), c.expected) << c.name;
    EXPECT_EQ(depth_model_index(depth_model_index(11, false), false), 10u);  // applying twice changes nothing more

    // A budget below every larger size's need keeps the smallest size.
    const depth::catalogue::MemoryNeed need = [](std::string_view, std::uint32_t) { return std::optional<std::uint64_t>(1000); };
    EXPECT_EQ(active_depth_model({.inference_resolution = 0, .gpu_memory_budget = 10}, need), (DepthChoice{0, 252}));
    const DepthEncodeParams encode = external_depth_encode_params({}, 7, 99);
    EXPECT_EQ(encode.generation, 7u);
    EXPECT_EQ(encode.size, 518u);
    EXPECT_EQ(encode.mean, depth::catalogue::depth_models()[0].mean);
}

TEST(DepthChoice, FineDepthTilesAndTheAmbientColour) {
    using T = FineDepthTile;
    EXPECT_EQ(plan_fine_depth_tiles(1000, 600, 518, 1),
              (std::vector<T>{{241, 0, 518}, {241, 82, 518}, {0, 0, 518}, {482, 0, 518}, {0, 82, 518}, {482, 82, 518}}));
    EXPECT_TRUE(plan_fine_depth_tiles(640, 480, 518, 1).empty());  // one inference holds it
    EXPECT_TRUE(plan_fine_depth_tiles(4000, 3000, 0, 1).empty());
    const auto dense = plan_fine_depth_tiles(8000, 3000, 518, 2);
    ASSERT_FALSE(dense.empty());
    EXPECT_EQ(dense.front().edge % 2, 0u);

    std::atomic<native::shell::AmbientColour> word{};
    follow_ambient_colour(word, {1, 0, 0}, false);
    EXPECT_EQ(rgb_of(word.load())->at(0), 1.0f);  // the first value is stored unsmoothed
    follow_ambient_colour(word, {0, 0, 0}, true);
    EXPECT_NEAR(rgb_of(word.load())->at(0), 0.7f, 1e-4);
    float red = 0.7f;
    for (int call = 0; call < 5; ++call) {  // the next five follow with 0.3 too
        follow_ambient_colour(word, {0, 0, 0}, false);
        red *= 0.7f;
        EXPECT_NEAR(rgb_of(word.load())->at(0), red, 1e-4) << call;
    }
    follow_ambient_colour(word, {0, 0, 0}, false);  // then 0.04
    EXPECT_NEAR(rgb_of(word.load())->at(0), red * 0.96f, 1e-4);
}

TEST(DepthChoice, TheDepthStageRunsOrWaits) {
    EXPECT_FALSE(depth_stage_wanted(1, 4, {.depth_toggle = true}, true));      // a stored source kind
    EXPECT_FALSE(depth_stage_wanted(1, std::nullopt, {.depth_hold = 1}, true));
    EXPECT_FALSE(depth_stage_wanted(1, std::nullopt, {.view_gate = true}, true));  // the gate wants bit 8
    EXPECT_TRUE(depth_stage_wanted(1 | 1u << 8, std::nullopt, {.view_gate = true}, true));
    // The gate is skipped in modes 2..6 with depth always on: the playback decision alone decides.
    EXPECT_TRUE(depth_stage_wanted(0, std::nullopt, {.view_gate = true, .mode_kind = 3, .depth_always = true}, true));
    EXPECT_FALSE(depth_stage_wanted(0, std::nullopt, {.view_gate = true, .mode_kind = 3, .depth_always = true}, false));
    EXPECT_FALSE(depth_stage_wanted(0, std::nullopt, {}, false));
    EXPECT_TRUE(depth_stage_wanted(0, std::nullopt, {.depth_toggle = true, .output_kind = 1}, false));
    EXPECT_TRUE(depth_stage_wanted(0, std::nullopt, {.depth_toggle = true, .stored_mode = std::pair{9, 3}}, false));
    EXPECT_FALSE(depth_stage_wanted(0, std::nullopt,
                                    {.depth_toggle = true, .stored_mode = std::pair{8, 7}, .depth_amount = 1}, false));
    EXPECT_TRUE(depth_stage_wanted(0, std::nullopt,
                                   {.depth_toggle = true, .stored_mode = std::pair{8, 7}, .depth_amount = 1,
                                    .mode7_depth = true},
                                   false));
    EXPECT_FALSE(depth_stage_wanted(2, std::nullopt, {.depth_toggle = true, .output_kind = 1}, false));  // no view

    EXPECT_FALSE(depth_for_viewport({}));
    EXPECT_TRUE(depth_for_viewport({.active = true, .region_mode = 0}));
    EXPECT_FALSE(depth_for_viewport({.active = true, .region_mode = 1, .view_mode = ViewMode::Rgbd}));
    EXPECT_TRUE(depth_for_viewport({.active = true, .region_mode = 1, .region_active = {false, true}, .view_mode = ViewMode::Rgbd}));
}

TEST(StereoFormat, FormatMenuChoices) {
    EXPECT_EQ(stereo_format_options(false, FormatSourceKind::Mvc),
              (std::vector<std::string_view>{"format.2d", "format.mvc", "format.2dTo3d"}));
    EXPECT_EQ(stereo_format_options(true, FormatSourceKind::SinglePicture).size(), 6u);
    EXPECT_EQ(stereo_format_options(false, FormatSourceKind::SinglePicture).size(), 8u);
}

TEST(StereoFormat, EyeOrder) {
    const EyeOrderInputs base{.which = true, .user_swap = {true, false}, .cell = {7, 13}, .layout = 6, .mode = 0};
    EXPECT_EQ(swap_eyes_decision(base, 255, true), (EyeOrder{true, false, true, 0, 1}));  // locked: only the user's swap
    EyeOrderInputs forced_off = base;
    forced_off.forced = 2;
    forced_off.per_source = 2;
    EXPECT_FALSE(swap_eyes_decision(forced_off, 255, false).decided);
    EXPECT_TRUE(swap_eyes_decision(forced_off, 0, false).decided);  // an override of 0 ignores `forced`
    EyeOrderInputs second = base;
    second.which = false;
    EXPECT_EQ(swap_eyes_decision(second, 255, false), (EyeOrder{true, true, false, 1, 0}));
    second.mode = 8;
    EXPECT_EQ(swap_eyes_decision(second, 1, false).cell_column, 0);
    EXPECT_FALSE(swap_eyes_decision(second, 2, false).decided);
}

}  // namespace
}  // namespace nuvra::app::render_loop::view
