// The editor session: the stack commands, the history with its merges, cancels and limit, the
// orientation carry-over, looks on the stack and the history list's texts.
#include <gtest/gtest.h>

#include "editor/preset/preset.h"
#include "editor/session.h"
#include "editor/stack/looks.h"
#include "i18n/i18n.h"

namespace nuvra::editor {
namespace {

using stack::AlignParams;
using stack::ColorMatchParams;
using stack::ConvergenceParams;
using stack::GeometryParams;
using stack::GrainParams;
using stack::LightParams;
using stack::OrientParams;

EditOp light(float exposure) { return LightParams{.exposure = exposure}; }

float exposure_of(const EditStack& stack) {
    for (const EditEntry& entry : stack)
        if (const auto* params = std::get_if<LightParams>(&entry.op)) return params->exposure;
    return 0;
}

// One separate step per call, as the UI makes for changes that do not continue a drag.
void click(EditorSession& session, EditOp op) {
    session.last_kind = kNoLastKind;
    edit_stack_with(session, std::move(op));
}

TEST(SetStackOpTest, ReplacesInPlaceRemovesNeutralAndAppendsNew) {
    EditStack stack;
    EXPECT_FALSE(set_stack_op(stack, light(0)));  // neutral and absent: nothing
    EXPECT_TRUE(set_stack_op(stack, light(0.0000001f)));
    EXPECT_TRUE(set_stack_op(stack, GrainParams{.amount = 0, .size = 0.6f}));
    ASSERT_EQ(stack.size(), 2u);

    stack[0].enabled = false;
    EXPECT_TRUE(set_stack_op(stack, light(0.0000001f)));  // the same op again still counts, and enables
    EXPECT_TRUE(stack[0].enabled);

    EXPECT_TRUE(set_stack_op(stack, light(0)));  // neutral: the entry goes
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_TRUE(set_stack_op(stack, light(1)));  // back at the end
    EXPECT_EQ(stack::op_kind(stack.back().op), OpKind::Light);
}

TEST(HistoryTest, DragsMergeAndADragBackToItsStartLeavesNoStep) {
    EditorSession session = open_editor_session({}, std::nullopt, std::nullopt, {});
    click(session, light(0.1f));
    edit_stack_with(session, light(0.2f));  // the drag goes on
    edit_stack_with(session, light(0.3f));
    EXPECT_EQ(session.history.size(), 1u);
    EXPECT_EQ(session.labels[0], StepLabel(ToolsLabel{.kinds = {OpKind::Light}}));

    click(session, GrainParams{.amount = 0.5f});
    edit_stack_with(session, GrainParams{});  // dragged back to neutral: the grain step is gone
    EXPECT_EQ(session.history.size(), 1u);
    EXPECT_EQ(session.cursor, 1u);
    EXPECT_EQ(session.last_kind, kNoLastKind);

    undo(session);
    EXPECT_TRUE(session.stack.empty());
    redo(session);
    EXPECT_FLOAT_EQ(exposure_of(session.stack), 0.3f);

    undo(session);  // a change after an undo drops the redo slot and cannot merge
    edit_stack_with(session, light(0.7f));
    EXPECT_EQ(session.history.size(), 1u);
    redo(session);
    EXPECT_FLOAT_EQ(exposure_of(session.stack), 0.7f);
}

TEST(HistoryTest, TheHundredAndFirstStepDropsTheOldest) {
    EditorSession session = open_editor_session({}, std::nullopt, std::nullopt, {});
    for (int step = 1; step <= 101; ++step) click(session, light(static_cast<float>(step)));
    EXPECT_EQ(session.history.size(), 100u);
    EXPECT_EQ(session.labels.size(), 100u);
    EXPECT_EQ(session.cursor, 100u);
    jump_to_step(session, 0);
    EXPECT_FLOAT_EQ(exposure_of(session.stack), 1.0f);  // the state after the dropped step
    jump_to_step(session, 1000);
    EXPECT_FLOAT_EQ(exposure_of(session.stack), 101.0f);
}

TEST(HistoryTest, AStoredStackOfHundredAndFiftyOpensWithAHundredSteps) {
    EditStack stored;
    for (int i = 0; i < 150; ++i) stored.push_back(EditEntry{.op = light(static_cast<float>(i + 1))});
    EditorSession session = open_editor_session(stored, std::nullopt, std::nullopt, {});
    EXPECT_EQ(session.history.size(), 100u);
    EXPECT_EQ(session.cursor, 100u);
    EXPECT_EQ(session.saved, stored);
    for (int i = 0; i < 200; ++i) undo(session);
    ASSERT_EQ(session.stack.size(), 50u);
    EXPECT_EQ(session.stack, EditStack(stored.begin(), stored.begin() + 50));
}

TEST(HistoryTest, RevertSwapAndKindsOfAChange) {
    EditorSession session = open_editor_session({}, std::nullopt, std::nullopt, {});
    revert_to_original(session);
    EXPECT_TRUE(session.history.empty());

    click(session, light(1));
    click(session, GrainParams{.amount = 0.2f});
    revert_to_original(session);
    EXPECT_TRUE(session.stack.empty());
    EXPECT_EQ(session.labels.back(), StepLabel(RevertLabel{}));
    undo(session);
    EXPECT_EQ(session.stack.size(), 2u);

    toggle_swap_eyes(session);
    toggle_swap_eyes(session);  // its own step: the entry stays, disabled
    ASSERT_EQ(session.stack.size(), 3u);
    EXPECT_FALSE(session.stack.back().enabled);
    EXPECT_EQ(session.history.size(), 4u);

    const EditStack a = {EditEntry{.op = light(1)}, EditEntry{.op = GrainParams{.amount = 0.2f}}};
    const EditStack b = {EditEntry{.op = GrainParams{.amount = 0.2f}}, EditEntry{.op = light(1)}};
    EXPECT_TRUE(changed_kinds(a, b).empty());
    const EditStack c = {EditEntry{.op = GrainParams{.amount = 0.3f}}};
    EXPECT_EQ(changed_kinds(a, c), (std::vector<OpKind>{OpKind::Grain, OpKind::Light}));
}

TEST(OrientationTest, ATurnCarriesMasksHealAndCropAlong) {
    stack::LocalStack local;
    stack::LocalAdjustment adjustment;
    adjustment.mask.push(mask_list::MaskPart{.shape = mask_list::RadialShape{.center = {0.75f, 0.5f}}});
    local.adjustments.push_back(adjustment);
    stack::HealStack heal;
    heal.strokes.push_back(heal::HealStroke{.points = {{0.75f, 0.5f}}, .offset = {0.1f, 0}, .size = 0.2f});
    EditStack stored = {EditEntry{.op = local}, EditEntry{.op = heal}, EditEntry{.op = AlignParams{.vertical = 0.01f}},
                        EditEntry{.op = ColorMatchParams{.offset = {0.1f, 0, 0}}}};
    EditorSession session = open_editor_session(stored, std::nullopt, std::nullopt, {});
    const ViewShape view{.ratio = 2};

    editor_apply_command(session, OrientParams{.left = {.turns = 1}}, view);
    const auto& turned = std::get<stack::LocalStack>(session.stack[0].op);
    const auto& centre = std::get<mask_list::RadialShape>(turned.adjustments[0].mask.parts[0].shape).center;
    EXPECT_FLOAT_EQ(centre[0], 0.5f);
    EXPECT_FLOAT_EQ(centre[1], 0.75f);
    const auto& stroke = std::get<stack::HealStack>(session.stack[1].op).strokes[0];
    EXPECT_FLOAT_EQ(stroke.size, 0.1f);  // a quarter turn of a picture twice as wide as high
    EXPECT_FLOAT_EQ(stroke.offset[0], 0);
    EXPECT_FLOAT_EQ(stroke.offset[1], 0.1f);
    ASSERT_EQ(session.stack.size(), 3u);  // align and colour match were measured on the old orientation
    EXPECT_EQ(session.history.size(), 5u);  // one step for the turn and everything it carried

    editor_apply_command(session, OrientParams{}, view);  // turned back: the orient entry goes
    const auto& back = std::get<stack::LocalStack>(session.stack[0].op);
    const auto& centre_back = std::get<mask_list::RadialShape>(back.adjustments[0].mask.parts[0].shape).center;
    EXPECT_FLOAT_EQ(centre_back[0], 0.75f);
    EXPECT_FLOAT_EQ(centre_back[1], 0.5f);
}

TEST(OrientationTest, MirrorsFlipTheCropAndRotationAndRightEyeChangesMoveNothing) {
    EditStack stored = {EditEntry{.op = GeometryParams{.rotation_deg = 3, .crop = {0.1f, 0.2f, 0.5f, 0.6f}}},
                        EditEntry{.op = AlignParams{.vertical = 0.01f}}};
    EditorSession session = open_editor_session(stored, std::nullopt, std::nullopt, {});
    editor_apply_command(session, OrientParams{.left = {.mirror = true}}, {});
    const auto& geometry = std::get<GeometryParams>(session.stack[0].op);
    EXPECT_FLOAT_EQ(geometry.crop[0], 0.4f);
    EXPECT_FLOAT_EQ(geometry.crop[1], 0.2f);
    EXPECT_FLOAT_EQ(geometry.crop[2], 0.5f);
    EXPECT_FLOAT_EQ(geometry.crop[3], 0.6f);
    EXPECT_FLOAT_EQ(geometry.rotation_deg, -3);

    EditorSession other = open_editor_session(stored, std::nullopt, std::nullopt, {});
    editor_apply_command(other, OrientParams{.right = {.turns = 2}}, {});
    EXPECT_EQ(other.stack[0], stored[0]);
    EXPECT_EQ(other.stack.size(), 2u);  // geometry and orient; align dropped
    const std::size_t steps = other.history.size();
    editor_apply_command(other, OrientParams{.right = {.turns = 2}}, {});  // already in effect
    EXPECT_EQ(other.history.size(), steps);
}

TEST(OrientationTest, GeometricCommandsRefitTheCropInTheSameStep) {
    int refits = 0;
    const CropRefit refit = [&](EditStack& stack, const ViewShape& view) {
        ++refits;
        EXPECT_FLOAT_EQ(view.ratio, 1.5f);
        return set_stack_op(stack, GeometryParams{.crop = {0.1f, 0.1f, 0.8f, 0.8f}});
    };
    EditorSession session = open_editor_session({}, std::nullopt, std::nullopt, {.ratio = 1.5f}, refit);
    EXPECT_EQ(refits, 1);
    // The opening fit counts as stored and as the loaded stack's own entry.
    EXPECT_EQ(session.saved, session.stack);
    EXPECT_EQ(session.history.size(), 1u);

    editor_apply_command(session, ConvergenceParams{.shift = 0.01f}, {.ratio = 1.5f});
    editor_apply_command(session, ConvergenceParams{.shift = 0.02f}, {.ratio = 1.5f});
    EXPECT_EQ(refits, 3);
    EXPECT_EQ(session.history.size(), 2u);  // the drag is one step
    editor_apply_command(session, light(1), {.ratio = 1.5f});
    EXPECT_EQ(refits, 3);
}

TEST(LooksTest, ALookAfterALookStartsFromTheOpsBeforeTheFirst) {
    const auto vivid = stack::builtin_look_index("vivid");
    const auto moody = stack::builtin_look_index("moody");
    ASSERT_TRUE(vivid && moody);
    const EditStack start = {EditEntry{.op = light(0.3f)}, EditEntry{.op = GeometryParams{.rotation_deg = 2}}};

    EditorSession alone = open_editor_session(start, std::nullopt, std::nullopt, {});
    apply_look(alone, {.index = *moody}, {});
    EditorSession both = open_editor_session(start, std::nullopt, std::nullopt, {});
    apply_look(both, {.index = *vivid}, {});
    apply_look(both, {.index = *moody}, {});
    EXPECT_EQ(both.stack, alone.stack);
    EXPECT_EQ(std::get<GeometryParams>(both.stack[0].op).rotation_deg, 2);
    EXPECT_EQ(both.labels.back(), StepLabel(LookLabel{.look = "moody"}));

    const std::size_t steps = both.history.size();
    set_look_amount(both, 0.5f);
    set_look_amount(both, 3.0f);  // acts as 2; the same step
    EXPECT_EQ(both.history.size(), steps + 1);
    EXPECT_EQ(both.applied_look->amount, 2.0f);
    set_look_amount(both, 0.0f);
    EXPECT_FLOAT_EQ(exposure_of(both.stack), 0.3f);  // back to the base

    undo(both);
    const EditStack after_undo = both.stack;
    set_look_amount(both, 1.0f);  // the stack no longer shows the look: nothing
    EXPECT_EQ(both.stack, after_undo);

    apply_look(both, {.index = 99}, {});
    EXPECT_EQ(both.stack, after_undo);
    EXPECT_EQ(stack_with_look(both, {}).size(), 1u);  // an empty look blends every look kind to neutral
}

TEST(StepListTest, RowsReadTheirLabels) {
    const i18n::ScopedLanguageOverride english(0);
    const std::vector<preset::Preset> presets = {{.id = "p1", .name = "Beach", .ops = {}}};
    const std::vector<std::pair<StepLabel, std::string>> cases = {
        {ToolsLabel{.kinds = {OpKind::Light, OpKind::Grain}}, "Light, Grain"},
        {ToolsLabel{}, "Edit"},
        {NamedLabel{.tool = OpKind::Light, .detail = NamedLabel::Value{"+0.50"}, .name = "editor.light.exposure"},
         "Light: Exposure +0.50"},
        {NamedLabel{.tool = OpKind::Hdr, .detail = NamedLabel::OnOff{true}, .name = "editor.light.hdr"}, "HDR on"},
        {LookLabel{.look = "vivid"}, "Presets: Vivid"},
        {LookLabel{.look = "p1", .detail = "50%"}, "Presets: Beach 50%"},
        {LookLabel{.look = "gone"}, "Presets"},
        {RevertLabel{}, "Revert to Original"},
    };
    for (const auto& [label, text] : cases) EXPECT_EQ(step_row_text(label, presets), text);
}

}  // namespace
}  // namespace nuvra::editor
