// Local editing through the session: brush strokes and their undo steps, the limits and their
// refusals, depth picking, anchors and handles; and the inspector's value texts.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/local/inspector_format.h"
#include "editor/local/local.h"

namespace nuvra::editor::local {
namespace {

using mask_list::BrushShape;
using mask_list::DepthRangeShape;
using mask_list::LinearShape;
using mask_list::LuminanceShape;
using mask_list::MaskCombine;
using mask_list::RadialShape;

struct Painter {
    EditorSession session = open_editor_session({}, std::nullopt, std::nullopt, {});
    std::atomic<std::uint32_t> changes{0};
    MaskSelection selection;

    BrushStep begin(MaskMode mode, Point at, bool erase = false) {
        return begin_brush_stroke(session, changes, mode, selection, at, BrushInput{.size = 0.05f}, erase);
    }
    // A further point of the stroke, committed as the render loop does.
    bool more(MaskMode mode, std::uint64_t item, std::uint64_t part, Point at) {
        MaskTarget target = active_local_masks(session.stack, mode);
        if (!add_brush_point(target, item, part, at, BrushInput{.continue_stroke = true})) return false;
        edit_stack_with(session, mask_target_to_op(std::move(target)));
        ++changes;
        return true;
    }
    const stack::LocalStack& local() const { return std::get<stack::LocalStack>(session.stack.at(0).op); }
};

TEST(BrushTest, AStrokeIsOneStepAndItsBrushIsNamedByItsContent) {
    Painter painter;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(painter.begin(MaskMode::Local, {0.5f, 0.5f}, true)));
    EXPECT_TRUE(painter.session.stack.empty());

    const BrushStep step = painter.begin(MaskMode::Local, {0.5f, 0.5f});
    const auto* started = std::get_if<BrushStarted>(&step);
    ASSERT_TRUE(started);
    EXPECT_TRUE(painter.selection.is_selected);
    ASSERT_TRUE(painter.more(MaskMode::Local, started->item, started->part, {0.6f, 0.5f}));
    ASSERT_TRUE(painter.more(MaskMode::Local, started->item, started->part, {0.7f, 0.5f}));
    EXPECT_EQ(painter.session.history.size(), 1u);
    EXPECT_EQ(painter.changes.load(), 3u);

    const auto& local = painter.local();
    ASSERT_EQ(local.brushes.size(), 1u);
    const auto& brush = local.brushes[0];
    EXPECT_EQ(brush.strokes.at(0).points.size(), 3u);
    EXPECT_EQ(brush.id, mask_list::hash_mask_strokes(brush.strokes, brush.seed));
    EXPECT_EQ(std::get<BrushShape>(local.adjustments[0].mask.parts[0].shape).id, brush.id);

    // The same content painted again elsewhere has the same id.
    const auto again = extend_brush({}, 0, {0.5f, 0.5f}, BrushInput{.size = 0.05f}, false);
    const auto first_point_only = mask_list::hash_mask_strokes(
        std::vector{mask_list::BrushStroke{.points = {{0.5f, 0.5f}}, .size = 0.05f}}, std::nullopt);
    EXPECT_EQ(again->id, first_point_only);

    MaskTarget target = active_local_masks(painter.session.stack, MaskMode::Local);
    EXPECT_FALSE(add_brush_point(target, 5, 0, {0.1f, 0.1f}, {}));  // no such item
    EXPECT_FALSE(extend_brush({}, 0, {0.1f, 0.1f}, BrushInput{.continue_stroke = true}, false));
    remove_mask_item(target, 0);
    EXPECT_TRUE(target.brushes.empty());
}

TEST(BrushTest, ErasingAddsASubtractingPartOrErasesInTheLastBrushPart) {
    Painter painter;
    MaskTarget target = active_local_masks(painter.session.stack, MaskMode::Local);
    push_mask_item(target, MaskPart{.shape = RadialShape{}});
    edit_stack_with(painter.session, mask_target_to_op(std::move(target)));
    painter.selection = {.local = 0, .depth = 0, .is_selected = true};

    const BrushStep first_step = painter.begin(MaskMode::Local, {0.3f, 0.3f}, true);
    const auto* first = std::get_if<BrushStarted>(&first_step);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->part, 1u);
    const auto& mask = painter.local().adjustments[0].mask;
    EXPECT_EQ(mask.parts[1].combine, MaskCombine::Subtract);
    EXPECT_FALSE(painter.local().brushes[0].strokes[0].erase);

    const BrushStep second_step = painter.begin(MaskMode::Local, {0.4f, 0.3f}, true);
    const auto* second = std::get_if<BrushStarted>(&second_step);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->part, 1u);
    EXPECT_TRUE(painter.local().brushes[0].strokes[1].erase);
    EXPECT_EQ(painter.session.history.size(), 3u);
}

TEST(LimitTest, PartsAndAdjustmentsStopAtTheirLimits) {
    Painter painter;
    MaskTarget target = active_local_masks(painter.session.stack, MaskMode::Local);
    push_mask_item(target, MaskPart{.shape = LuminanceShape{}});
    for (int i = 1; i < 6; ++i) EXPECT_TRUE(push_mask_part(target.adjustments[0].mask, MaskPart{.shape = RadialShape{}}));
    EXPECT_FALSE(push_mask_part(target.adjustments[0].mask, MaskPart{}));
    for (int i = 1; i < 8; ++i) EXPECT_TRUE(push_mask_item(target, MaskPart{}).first);
    EXPECT_EQ(push_mask_item(target, MaskPart{}), std::pair(false, std::uint64_t{8}));
    edit_stack_with(painter.session, mask_target_to_op(std::move(target)));
    const std::size_t steps = painter.session.history.size();

    painter.selection = {.local = 0, .depth = 0, .is_selected = true};
    const BrushStep full_mask = painter.begin(MaskMode::Local, {0.5f, 0.5f});
    ASSERT_TRUE(std::holds_alternative<BrushRefused>(full_mask));
    EXPECT_EQ(std::get<BrushRefused>(full_mask).key, kMaskPartsFullKey);
    painter.selection.is_selected = false;
    const BrushStep full_stack = painter.begin(MaskMode::Local, {0.5f, 0.5f});
    ASSERT_TRUE(std::holds_alternative<BrushRefused>(full_stack));
    EXPECT_EQ(std::get<BrushRefused>(full_stack).key, kLocalFullKey);
    EXPECT_EQ(painter.session.history.size(), steps);
    EXPECT_FALSE(painter.selection.is_selected);

    MaskTarget areas = active_local_masks({}, MaskMode::Depth);
    areas.depth_items.emplace_back(depth::DepthStroke{.points = {{0.1f, 0.1f}}});
    for (int i = 0; i < 9; ++i) EXPECT_EQ(push_mask_item(areas, MaskPart{}), std::pair(true, std::uint64_t(i)));
}

TEST(DepthPickTest, TheRangeSitsAroundThePickedDepth) {
    const std::vector<std::tuple<float, float, float>> cases = {
        {0.95f, 0.85f, 1.0f}, {0.02f, 0.0f, 0.12f}, {1.7f, 0.9f, 1.0f}, {NAN, 0.0f, 1.0f}};
    for (const auto& [picked, far, near] : cases) {
        Painter painter;
        MaskTarget target = active_local_masks({}, MaskMode::Depth);
        target.depth_items.emplace_back(depth::DepthStroke{.points = {{0.1f, 0.1f}}});
        push_mask_item(target, MaskPart{.shape = RadialShape{}});
        push_mask_part(std::get<depth::AreaRepr>(target.depth_items[1]).mask, MaskPart{.shape = DepthRangeShape{}});
        edit_stack_with(painter.session, mask_target_to_op(std::move(target)));

        EXPECT_FALSE(pick_depth_range(painter.session, MaskMode::Depth, 1, picked));  // area 1 does not exist
        ASSERT_TRUE(pick_depth_range(painter.session, MaskMode::Depth, 0, picked));
        const auto& depth = std::get<stack::DepthStack>(painter.session.stack[0].op);
        const auto& range = std::get<DepthRangeShape>(std::get<depth::AreaRepr>(depth.strokes[1]).mask.parts[1].shape);
        EXPECT_FLOAT_EQ(range.far, far) << picked;
        EXPECT_FLOAT_EQ(range.near, near) << picked;
        EXPECT_EQ(painter.session.history.size(), 2u);
        EXPECT_EQ(painter.session.last_kind, kNoLastKind);
    }
}

TEST(OverlayTest, AnchorsAndHandles) {
    Mask mask;
    mask.push(MaskPart{.shape = LuminanceShape{}});
    mask.push(MaskPart{.shape = LinearShape{.from = {0.2f, 0.2f}, .to = {0.4f, 0.6f}}});
    const auto anchor = mask_anchor(mask);
    ASSERT_TRUE(anchor);
    EXPECT_FLOAT_EQ((*anchor)[0], 0.3f);
    EXPECT_FLOAT_EQ((*anchor)[1], 0.4f);
    EXPECT_FALSE(mask_anchor(Mask{}));

    Mask radial;
    radial.push(MaskPart{.shape = RadialShape{.center = {0.5f, 0.5f}, .rx = 0.2f, .ry = 0.1f, .angle = 0}});
    const auto wide = mask_part_handles(radial, 2);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_FLOAT_EQ(wide[0].position[0], 0.6f);
    EXPECT_FLOAT_EQ(wide[1].position[1], 0.6f);
    EXPECT_FLOAT_EQ(mask_part_handles(radial, 0)[0].position[0], 0.5f + 0.2f / 0.0001f);
    const auto linear = mask_part_handles(mask, 1);
    ASSERT_EQ(linear.size(), 2u);
    EXPECT_EQ(linear[1], (MaskHandle{MaskHandle::Kind::LinearEnd, 1, {0.4f, 0.6f}}));
}

TEST(InspectorFormatTest, ValuesReadAsTheirFormattersSay) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {fmt_signed_2dp(0.004f), "0.00"},
        {fmt_signed_2dp(0.006f), "+0.01"},
        {fmt_signed_2dp(-0.25f), "-0.25"},
        {fmt_signed_level(0), "+0"},
        {fmt_signed_level(NAN), "+0"},
        {fmt_signed_level(1e12f), "+2147483647"},
        {fmt_ev(0), "+0.0 EV"},
        {fmt_ev(-0.0f), "+0.0 EV"},
        {fmt_percent(0.5f), "50 %"},
        {fmt_signed_percent(0.125f), "+12.5 %"},
        {fmt_signed_percent_2dp(0.123456f), "+12.35 %"},
        {fmt_signed_hundredths(-0.25f), "-25"},
        {fmt_signed_hundredths(0), "0"},
        {fmt_percent_1dp_tight(0.125f), "12.5%"},
        {fmt_percent_1dp(0.125f), "12.5 %"},
        {fmt_byte_level(2), "255"},
        {fmt_byte_level(0.5f), "128"},
        {fmt_signed_degrees_2dp(1.234f), "+1.23°"},
        {fmt_signed_percent_1dp(-0.1234f), "-12.3 %"},
        {fmt_turn_degrees(0.25f), "90°"},
        {fmt_scale_or_percent(0.5f, true), "+0.50"},
        {fmt_scale_or_percent(0.5f, false), "50 %"},
        {fmt_signed_degrees_1dp(0), "0.0°"},
        {fmt_millimetres(35), "35 mm"},
        {fmt_value_unit(1.5f, " px"), "1.5 px"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
    EXPECT_EQ(editor_param_label(0), "editor.stereo.convergence");
    EXPECT_EQ(editor_param_label(28), "editor.curve.highlights");
    EXPECT_FALSE(editor_param_label(29));
}

}  // namespace
}  // namespace nuvra::editor::local
