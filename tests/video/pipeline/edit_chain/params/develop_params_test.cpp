#include <gtest/gtest.h>

#include <cmath>

#include "video/pipeline/edit_chain/params/develop_params.h"

namespace nuvra::video::pipeline::edit_chain {
namespace {

using editor::stack::EditParams;
using editor::stack::LocalAdjustment;
namespace ml = editor::mask_list;

float slot_value(const DevelopParams& b, std::size_t slot, std::size_t value) {
    return b.at(kDevelopHeaderBytes + kLocalSlotBytes * slot + 480 + 4 * value);
}
float part_field(const DevelopParams& b, std::size_t slot, std::size_t part, std::size_t field) {
    return b.at(kDevelopHeaderBytes + kLocalSlotBytes * slot + 80 * part + 4 * field);
}

LocalAdjustment radial_item(ml::RadialShape shape) {
    LocalAdjustment a;
    a.mask.push({.shape = shape});
    return a;
}

EditParams with_items(std::initializer_list<LocalAdjustment> items) {
    EditParams p;
    for (const auto& item : items) p.local[p.local_count++] = item;
    return p;
}

TEST(DevelopParams, NeutralBlockHeader) {
    const DevelopParams b = build_develop_params(EditParams{}, {.aspect = 1.5f, .has_depth = true});
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(b.at(16 * r + 4 * c), r == c ? 1.0f : 0.0f);
    EXPECT_EQ(b.at(104), 1.5f);
    EXPECT_EQ(b.at(develop_at::kToneFlag), 0);
    EXPECT_EQ(b.at(develop_at::kColourFlag), 0);
    EXPECT_EQ(b.at(develop_at::kSelected), 0);
    EXPECT_EQ(b.at(320), 100);
    EXPECT_EQ(b.at(324), 100);
    EXPECT_EQ(b.at(328), 1);
    EXPECT_EQ(b.at(332), 1);
    EXPECT_EQ(b.at(develop_at::kDepthFlag), 1);
    EXPECT_EQ(active_local_count(b), 0u);
    EXPECT_FALSE(needs_develop_tools(b));
}

TEST(DevelopParams, ItemValuesAreScaledByAmountAndItemsWithoutEffectAreSkipped) {
    LocalAdjustment bright = radial_item({});
    bright.exposure = 0.5f;
    LocalAdjustment idle = radial_item({});  // all values 0
    LocalAdjustment muted = radial_item({});
    muted.exposure = 1, muted.amount = 0;
    const EditParams p = with_items({idle, bright, muted});
    const DevelopParams b = build_develop_params(p, {});
    EXPECT_EQ(active_local_count(b), 1u);
    for (std::size_t v : {0u, 5u, 10u}) EXPECT_NEAR(slot_value(b, 0, v), std::sqrt(2.0f), 1e-6f);
    EXPECT_EQ(slot_value(b, 0, 23), 1.0f);
    EXPECT_EQ(b.at(develop_at::kToneFlag), 1.0f);
    EXPECT_TRUE(needs_develop_tools(b));

    // The selected item keeps its slot even with nothing to do.
    const DevelopParams selected = build_develop_params(p, {.selected = 0});
    EXPECT_EQ(active_local_count(selected), 2u);
    EXPECT_EQ(selected.at(develop_at::kSelected), 1.0f);
}

TEST(DevelopParams, MaskPartsFollowTheCorrectedPicture) {
    LocalAdjustment a = radial_item({.center = {0.4f, 0.45f}, .rx = 0.2f, .ry = 0.2f, .angle = 0, .feather = 2});
    a.exposure = 1;
    ml::MaskPart brush{.shape = ml::BrushShape{77}};
    a.mask.push(brush);
    EditParams p = with_items({a});
    p.geometry.crop = {0.1f, 0.2f, 0.5f, 0.6f};
    const BrushSlot slots[] = {{true, 5}, {true, 77}};
    const DevelopParams b = build_develop_params(p, {.aspect = 1, .brush_slots = slots});
    EXPECT_EQ(part_field(b, 0, 0, 0), 1);  // radial
    EXPECT_NEAR(part_field(b, 0, 0, 4), 0.6f, 1e-5f);
    EXPECT_NEAR(part_field(b, 0, 0, 5), 0.41667f, 1e-5f);
    EXPECT_NEAR(part_field(b, 0, 0, 6), 0.33333f, 1e-5f);
    EXPECT_EQ(part_field(b, 0, 0, 10), 1.0f);  // feather clamped
    EXPECT_EQ(part_field(b, 0, 1, 0), 6);      // brush
    EXPECT_EQ(part_field(b, 0, 1, 4), 1);      // the slot holding brush 77
    const DevelopParams unslotted = build_develop_params(p, {});
    EXPECT_EQ(part_field(unslotted, 0, 1, 4), -1);

    // A constant disparity moves the right eye's mask, not the left's.
    DisparityGrid grid{2, 2, {0.05f, 0.05f, 0.05f, 0.05f}};
    const EditParams plain = with_items({a});
    const DevelopParams right = build_develop_params(plain, {.left = false, .disparity = &grid});
    const DevelopParams left = build_develop_params(plain, {.left = true, .disparity = &grid});
    EXPECT_NEAR(right.at(kDevelopHeaderBytes + 16), 0.45f, 1e-5f);
    EXPECT_NEAR(left.at(kDevelopHeaderBytes + 16), 0.4f, 1e-5f);
}

TEST(DevelopParams, StereoWindowSplitsItsFloatBetweenTheEyes) {
    EditParams p;
    p.stereo_window.window_float = 0.2f;
    const DevelopParams l = build_develop_params(p, {.left = true}), r = build_develop_params(p, {.left = false});
    EXPECT_NEAR(l.at(288), 0.1f, 1e-6f);
    EXPECT_EQ(l.at(292), 0);
    EXPECT_EQ(r.at(288), 0);
    EXPECT_NEAR(r.at(292), 0.1f, 1e-6f);
}

TEST(DevelopParams, ToolsTestReadsEachTrigger) {
    struct Case {
        std::size_t at;
        float value;
        bool tools;
    };
    const Case cases[] = {{develop_at::kDehaze, -0.1f, true}, {develop_at::kVignette, 0.2f, true}, {develop_at::kGrain, 0.1f, true},
                          {develop_at::kSelected, 3, true},     {develop_at::kSelected, 9, false},  {develop_at::kDepthTintMix, 0.5f, true},
                          {develop_at::kRelightWindow + 4, 0.3f, true}};
    for (const Case& c : cases) {
        DevelopParams b;
        b.set(c.at, c.value);
        EXPECT_EQ(needs_develop_tools(b), c.tools) << "offset " << c.at << " value " << c.value;
    }
}

TEST(DevelopParams, WarmingKeepsWhiteLuminance) {
    EditParams p;
    p.color.temperature = 0.5f;
    const DevelopParams b = build_develop_params(p, {});
    const float red = b.at(0) + b.at(4) + b.at(8), green = b.at(16) + b.at(20) + b.at(24), blue = b.at(32) + b.at(36) + b.at(40);
    EXPECT_GT(red, 1.0f);
    EXPECT_LT(blue, 1.0f);
    EXPECT_NEAR(0.2126f * red + 0.7152f * green + 0.0722f * blue, 1.0f, 1e-4f);
}

}  // namespace
}  // namespace nuvra::video::pipeline::edit_chain
