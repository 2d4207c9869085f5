// The splat scene's camera as the frame step keeps it: the eye size of each output, the framed
// opening view, the candidate views of the opening search and their order, the wheel's move.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "app/render_loop/splat_scene/scene_view.h"

namespace nuvra::app::render_loop::splat_scene {
namespace {

using settings::OutputMode;

InstalledSplatScene box_scene() {
    InstalledSplatScene scene;
    scene.box_min = {-2, -1, 0};
    scene.box_max = {2, 1, 4};
    scene.centre = {0, 0, 2};
    scene.median_radius = 1.5f;
    scene.outer_radius = 3;
    scene.up = {0, -1, 0};
    return scene;
}

TEST(SplatEyeSize, FollowsTheOutputsPacking) {
    const struct {
        OutputMode mode;
        std::array<std::uint32_t, 2> expected;
    } cases[] = {
        {OutputMode::MonoLeft, {1280, 720}}, {OutputMode::Sbs, {1280, 720}}, {OutputMode::SbsFull, {640, 720}},
        {OutputMode::TbFull, {1280, 360}},   {OutputMode::FramePacked, {1280, 353}},
    };
    for (const auto& c : cases) EXPECT_EQ(output_eye_size(c.mode, 1280, 720), c.expected) << static_cast<int>(c.mode);
    EXPECT_EQ(output_eye_size(OutputMode::SbsFull, 1, 0), (std::array<std::uint32_t, 2>{1, 1}));
    EXPECT_FALSE(output_eye_aspect(OutputMode::MonoLeft, 0, 720));
}

TEST(SplatFramedView, SeesTheWholeBoxFromBeforeItLookingAlongForward) {
    const InstalledSplatScene scene = box_scene();
    const float fov = 0.9f, aspect = 16.0f / 9.0f;
    const view::SceneCamera camera = framed_scene_camera(scene, fov, aspect);
    EXPECT_NEAR(camera.pose.look[2], 1.0f, 1e-5f);
    EXPECT_LT(camera.pose.position[2], scene.box_min[2]);  // in front of the box
    // Every corner lies inside the view.
    for (int corner = 0; corner < 8; ++corner) {
        const std::array<float, 3> p{corner & 1 ? 2.0f : -2.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 4.0f : 0.0f};
        std::array<float, 3> d;
        for (int k = 0; k < 3; ++k) d[k] = p[k] - camera.pose.position[k];
        auto dot = [&](const std::array<float, 3>& a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
        const float depth = dot(camera.pose.look);
        ASSERT_GT(depth, 0);
        EXPECT_LE(std::abs(dot(camera.pose.side)) / depth, std::tan(fov / 2) * aspect + 1e-4f) << corner;
        EXPECT_LE(std::abs(dot(camera.pose.up)) / depth, std::tan(fov / 2) + 1e-4f) << corner;
    }
}

TEST(SplatOpeningCandidates, AreTheLast112OfTheGoldenOrderAndRepeatable) {
    const InstalledSplatScene scene = box_scene();
    const StereoCamera base;
    const auto first = opening_candidates(scene, base);
    ASSERT_EQ(first.size(), 112u);
    const auto again = opening_candidates(scene, base);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].identifier, again[i].identifier);
        EXPECT_EQ(first[i].camera.position, again[i].camera.position);
    }
    // Each looks level (the survey's) or back at the centre (the orbit's), upright against the scene's up.
    for (const CandidateView& c : first) {
        EXPECT_NEAR(c.camera.up_reference[1], -1.0f, 1e-6f);
        const float length = std::hypot(c.camera.forward[0], c.camera.forward[1], c.camera.forward[2]);
        EXPECT_NEAR(length, 1.0f, 1e-5f);
    }

    std::vector<std::uint32_t> order(320);
    std::iota(order.begin(), order.end(), 0u);
    sort_by_golden_key(order);
    auto key = [](std::uint32_t i) {
        const double v = i * 0.61803398875;
        return v - std::floor(v);
    };
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_GE(key(order[i - 1]), key(order[i]));
    EXPECT_EQ(first.back().identifier, order.back());
}

TEST(SplatSavedView, TheCameraStandsWhereTheFileSaysAndOrbitsItsTarget) {
    const InstalledSplatScene scene = box_scene();
    view::SceneCamera camera = framed_scene_camera(scene, 0.9f, 16.0f / 9.0f);
    const video::splat::SavedView saved{.eye = {3, 0, 2}, .right = {0, 0, 1}, .up = {0, -1, 0}, .forward = {-1, 0, 0},
                                        .target = {0, 0, 2}, .tan_half_fov_x = 0.5f, .aspect = 1.5f};
    place_at_saved_view(camera, scene, saved);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(camera.pose.position[k], saved.eye[k], 1e-4f) << k;
        EXPECT_NEAR(camera.pose.look[k], saved.forward[k], 1e-4f) << k;
    }
    EXPECT_NEAR(camera.distance, 3.0f, 1e-4f);
}

TEST(SplatWheel, MovesASixthNearerPerNotchAndNeverTooClose) {
    view::SceneCamera camera = framed_scene_camera(box_scene(), 0.9f, 16.0f / 9.0f);
    const float start = camera.distance;
    dolly_scene_camera(camera, 1);
    EXPECT_NEAR(camera.distance, start * 5 / 6, 1e-4f * start);
    dolly_scene_camera(camera, -1);
    EXPECT_NEAR(camera.distance, start, 1e-4f * start);
    dolly_scene_camera(camera, 400);
    EXPECT_NEAR(camera.distance, 0.01f * camera.scene_radius, 1e-6f);
}

}  // namespace
}  // namespace nuvra::app::render_loop::splat_scene
