#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "video/pipeline/edit_chain/params/applied_params.h"
#include "video/pipeline/edit_chain/params/view_transform.h"

namespace nuvra::video::pipeline::edit_chain {
namespace {

using editor::stack::EditParams;

void expect_near(const std::array<float, 4>& got, const std::array<float, 4>& want, float tolerance = 1e-5f) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
}

TEST(EyeViewTransform, NeutralBlockIsTheIdentityForBothEyes) {
    for (bool left : {true, false}) {
        const EyeTransform t = eye_view_transform(EditParams{}, left, 1.5f);
        expect_near(t.linear, {1, 0, 0, 1});
        expect_near(t.offset, {0, 0, 0, 0});
        expect_near(t.balance, {0, 0, 0, 0});
    }
}

TEST(EyeViewTransform, EachEyeTakesHalfOfAStereoCorrection) {
    struct Case {
        const char* what;
        void (*set)(EditParams&);
        std::array<float, 4> left_linear, left_offset, right_linear, right_offset;
    };
    const float root = std::sqrt(1.1f);
    const Case cases[] = {
        {"convergence 0.08", [](EditParams& p) { p.convergence = 0.08f; }, {1, 0, 0, 1}, {-0.04f, 0, 0, 0}, {1, 0, 0, 1},
         {0.04f, 0, 0, 0}},
        {"vertical 0.1", [](EditParams& p) { p.align.vertical = 0.1f; }, {1, 0, 0, 1}, {0, -0.05f, 0, 0}, {1, 0, 0, 1},
         {0, 0.05f, 0, 0}},
        {"scale 0.1", [](EditParams& p) { p.align.scale = 0.1f; }, {root, 0, 0, root}, {0, 0, 0, 0}, {1 / root, 0, 0, 1 / root},
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditParams p;
        c.set(p);
        const EyeTransform l = eye_view_transform(p, true, 1.0f), r = eye_view_transform(p, false, 1.0f);
        expect_near(l.linear, c.left_linear);
        expect_near(l.offset, c.left_offset);
        expect_near(r.linear, c.right_linear);
        expect_near(r.offset, c.right_offset);
    }
}

TEST(EyeViewTransform, RollTurnsEachEyeByHalfInOppositeSenses) {
    EditParams p;
    p.align.roll_deg = 10;
    const float half = 5.0f * std::numbers::pi_v<float> / 180;
    const EyeTransform l = eye_view_transform(p, true, 1.0f), r = eye_view_transform(p, false, 1.0f);
    expect_near(l.linear, {std::cos(half), -std::sin(half), std::sin(half), std::cos(half)});
    expect_near(r.linear, {std::cos(half), std::sin(half), -std::sin(half), std::cos(half)});
}

TEST(EyeViewTransform, DepthBalanceAndCropFoldIn) {
    EditParams balance;
    balance.depth_balance.upper_left = 0.1f;
    expect_near(eye_view_transform(balance, true, 1.0f).balance, {-0.05f, 0.05f, 0.05f, -0.05f});
    expect_near(eye_view_transform(balance, false, 1.0f).balance, {0.05f, -0.05f, -0.05f, 0.05f});

    EditParams crop;
    crop.geometry.crop = {0.1f, 0.2f, 0.5f, 0.6f};
    const EyeTransform t = eye_view_transform(crop, true, 1.0f);
    expect_near(t.linear, {0.5f, 0, 0, 0.6f});
    EXPECT_NEAR(t.offset[0], -0.15f, 1e-6f);
    EXPECT_NEAR(t.offset[1], 0.0f, 1e-6f);
    const auto j = mask_point_transform(t, {0.4f, 0.45f});
    expect_near(j, {2.0f, 0, 0, 1.0f / 0.6f});
}

TEST(BrushViewTransform, TurnsAndMirrorFollowTheEyeTransform) {
    EditParams p;
    p.orient.left.turns = 5;  // as one turn
    const OrientedTransform turned = brush_view_transform(p, true, 1.0f);
    expect_near(turned.transform.linear, {0, 1, -1, 0});
    p.orient.left = {.mirror = true, .turns = 1};
    const OrientedTransform mirrored = brush_view_transform(p, true, 1.0f);
    expect_near(mirrored.transform.linear, {0, -1, -1, 0});
    EXPECT_TRUE(mirrored.mirror);
    EXPECT_FALSE(brush_view_transform(p, false, 1.0f).mirror);
}

TEST(PointMaps, UnwarpInvertsWarpUnderEveryCorrection) {
    EditParams p;
    p.geometry.rotation_deg = 7;
    p.geometry.perspective = {0.2f, -0.1f};
    p.geometry.crop = {0.05f, 0.1f, 0.8f, 0.7f};
    p.align = {0.02f, 1.5f, 0.03f, 0.05f, -0.04f};
    p.convergence = 0.03f;
    p.depth_balance = {0.02f, -0.01f, 0.015f, 0.0f};
    for (bool left : {true, false}) {
        const EyeTransform t = eye_view_transform(p, left, 1.4f);
        for (Point2 q : {Point2{0.2f, 0.3f}, Point2{0.5f, 0.5f}, Point2{0.9f, 0.75f}}) {
            const Point2 back = unwarp_point(t, warp_point(t, q));
            EXPECT_NEAR(back[0], q[0], 1e-4f);
            EXPECT_NEAR(back[1], q[1], 1e-4f);
        }
    }
}

TEST(AppliedParams, OriginalAndSingleEyeDropWhatTheyMust) {
    EditParams wanted;
    wanted.light.exposure = 1;
    wanted.orient.left.mirror = true;
    wanted.convergence = 0.1f;
    wanted.relight.brightness_near = 0.5f;
    wanted.swap_eyes = true;

    const EditParams original_pair = build_edit_params(wanted, true, 2);
    EXPECT_TRUE(original_pair.orient.left.mirror);
    EditParams neutral_but_orient;
    neutral_but_orient.orient = wanted.orient;
    EXPECT_EQ(original_pair, neutral_but_orient);
    EXPECT_EQ(build_edit_params(wanted, true, 1), EditParams{});

    const EditParams single = build_edit_params(wanted, false, 1);
    EXPECT_EQ(single.light.exposure, 1);
    EXPECT_EQ(single.relight.brightness_near, 0.5f);
    EXPECT_EQ(single.convergence, 0);
    EXPECT_FALSE(single.swap_eyes);
    EXPECT_FALSE(single.orient.left.mirror);
    EXPECT_EQ(build_edit_params(wanted, false, 2), wanted);
}

}  // namespace
}  // namespace nuvra::video::pipeline::edit_chain
