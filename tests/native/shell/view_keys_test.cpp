// The dispatcher's keys of the picture view: R, D and Ctrl+D, decided over the view fields.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "i18n/i18n.h"
#include "native/shell/internal/view_keys.h"

namespace nuvra::native::shell::internal {
namespace {

using ui::toasts::QueuedToast;
using ui::toasts::ToastQueue;

std::vector<QueuedToast> drain(ToastQueue& queue) {
    std::vector<QueuedToast> taken;
    queue.drain_into(taken);
    return taken;
}

class ViewKeysTest : public testing::Test {
protected:
    void SetUp() override { i18n::set_ui_language(i18n::kEnglish); }
    ToastQueue queue_;
};

TEST_F(ViewKeysTest, SignedWholeNumbers) {
    const std::pair<float, std::string_view> cases[] = {
        {90, "+90"}, {-90, "-90"}, {180, "+180"}, {0, "0"}, {-0.0f, "0"}, {-0.4f, "0"},
        {0.5f, "+1"}, {-0.5f, "-1"}, {2.49f, "+2"}, {std::nanf(""), "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_signed_whole(value), text) << value;
}

TEST_F(ViewKeysTest, PictureTurnsByQuarters) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float from;
        bool shift, ctrl;
        float to;
    } cases[] = {
        {170, false, false, 180}, {180, false, false, -90}, {-180, true, false, 90}, {nan, false, false, 90},
        {45, false, false, 90},   {45, true, false, 0},     {180, true, false, 90},  {123, false, true, 0},
        {90, false, false, 180},  {-90, true, false, -180},  {450, false, false, 180}, {-30, false, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(next_picture_turn(c.from, c.shift, c.ctrl), c.to) << c.from << " shift " << c.shift;
}

TEST_F(ViewKeysTest, RotateKeyDecidesWhatTurns) {
    const RotateKeyInputs flat{.media_open = true, .picture_turn_degrees = 90};
    EXPECT_EQ(decide_rotate_key({.ui_hidden = true, .media_open = true}, false, false).action, RotateAction::None);
    EXPECT_EQ(decide_rotate_key({}, false, false).action, RotateAction::None);
    EXPECT_EQ(decide_rotate_key({.media_open = true, .turn_blocked = true}, false, false).action, RotateAction::None);

    auto projected = flat;
    projected.projection = Projection::Vr360;
    EXPECT_EQ(decide_rotate_key(projected, false, true).action, RotateAction::ResetView);
    const auto step = decide_rotate_key(projected, true, false);
    EXPECT_EQ(step.action, RotateAction::StepView);
    EXPECT_EQ(step.steps, -1);
    projected.editor_active = true;  // the editor shows a projected source flat ...
    EXPECT_EQ(decide_rotate_key(projected, false, false).action, RotateAction::TurnPicture);
    projected.nav_mode = NavMode::Controller;  // ... unless a camera is steered
    EXPECT_EQ(decide_rotate_key(projected, false, false).action, RotateAction::StepView);

    auto by_render_loop = flat;
    by_render_loop.turn_handled_by_render_loop = true;
    EXPECT_EQ(decide_rotate_key(by_render_loop, false, true).action, RotateAction::ResetDepthTurn);
    EXPECT_EQ(decide_rotate_key(by_render_loop, false, false).steps, 1);

    const auto turn = decide_rotate_key(flat, true, false);
    EXPECT_EQ(turn.action, RotateAction::TurnPicture);
    EXPECT_FLOAT_EQ(turn.picture_turn_degrees, 0);
    push_rotate_toast(queue_, decide_rotate_key(flat, false, false));
    push_rotate_toast(queue_, turn);
    push_rotate_toast(queue_, decide_rotate_key(projected, false, false));  // a view step shows nothing
    const auto toasts = drain(queue_);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].text, "Rotation: +180°");
    EXPECT_EQ(toasts[0].id, "rotate");
    EXPECT_EQ(toasts[1].text, "Rotation: 0°");
}

TEST_F(ViewKeysTest, DiagnosticKeyStepsModeAndOpacity) {
    using enum DiagnosticMode;
    EXPECT_EQ(next_diagnostic_mode(ModelDepth, false), MeshParallax);  // skips black-bar detection with nothing to show
    EXPECT_EQ(next_diagnostic_mode(ModelDepth, true), BlackBarDetection);
    EXPECT_EQ(next_diagnostic_mode(BlackBarDetection, false), MeshParallax);
    EXPECT_EQ(next_diagnostic_mode(MeshParallax, false), DepthHeatmap);
    const std::pair<float, float> opacity[] = {{0, 0.5f}, {0.5f, 1}, {1, 0}, {0.4f, 1}, {0.5000001f, 1},
                                               {0.2f, 0.5f}, {0.9f, 0}, {1e-7f, 0.5f}};
    for (const auto& [from, to] : opacity) EXPECT_FLOAT_EQ(next_overlay_opacity(from), to) << from;

    const DiagnosticKeyInputs half_sbs{.current_format = ViewMode::SbsHalf};
    const DiagnosticKeyInputs black_bars{.current_format = ViewMode::DepthDriven, .diagnostic_mode = BlackBarDetection};
    const DiagnosticKeyInputs rgbd{.current_format = ViewMode::Rgbd, .diagnostic_mode = MeshParallax, .overlay_opacity = 0.5f};
    EXPECT_EQ(decide_diagnostic_key(half_sbs, false, true).action, DiagnosticAction::SaveDefaultFormat);
    for (const auto& decision : {decide_diagnostic_key(half_sbs, false, false),
                                 decide_diagnostic_key(black_bars, false, false),
                                 decide_diagnostic_key(rgbd, true, false),
                                 decide_diagnostic_key(rgbd, false, false),
                                 decide_diagnostic_key({.depth_driven_source = true, .current_format = ViewMode::SbsFull}, false, false)})
        push_diagnostic_toast(queue_, decision);
    const auto toasts = drain(queue_);
    ASSERT_EQ(toasts.size(), 5u);
    EXPECT_EQ(toasts[0].text, "Diagnostic overlay needs a depth-driven source");
    EXPECT_EQ(toasts[1].text, "Black Bar Detection has nothing to show for this picture");
    EXPECT_EQ(toasts[2].text, "Diagnostic Overlay: Depth Heatmap");
    EXPECT_EQ(toasts[3].text, "Overlay Opacity: 100%");
    EXPECT_EQ(toasts[4].text, "Overlay Opacity: 50%");
    for (const auto& toast : toasts) EXPECT_EQ(toast.id, "diagnostic-overlay");
}

TEST_F(ViewKeysTest, SavingTheDefaultFormatNamesFormatAndProjection) {
    EXPECT_FALSE(save_default_format(queue_, {.current_format = ViewMode::TbFull}).has_value());
    const auto saved =
        save_default_format(queue_, {.media_open = true, .current_format = ViewMode::TbFull, .projection = Projection::Vr360});
    EXPECT_EQ(saved, (settings::DefaultInputFormat{ViewMode::TbFull, Projection::Vr360}));
    save_default_format(queue_, {.media_open = true, .current_format = ViewMode::SbsHalf});
    save_default_format(queue_, {.media_open = true, .current_format = ViewMode::SbsHalf, .embedded_view_available = true});
    save_default_format(queue_, {.media_open = true, .current_format = ViewMode::SbsHalf, .embedded_view_available = true,
                                 .packed_layout_forced = true});
    const auto toasts = drain(queue_);
    ASSERT_EQ(toasts.size(), 4u);
    EXPECT_EQ(toasts[0].text, "Default format saved: TB / 360°");
    EXPECT_EQ(toasts[0].id, "format-default-saved");
    EXPECT_EQ(toasts[1].text, "Default format saved: Half SBS / Flat");
    EXPECT_EQ(toasts[2].text, "Default format saved: " + i18n::tr("format.embedded3d").str() + " / Flat");
    EXPECT_EQ(toasts[3].text, "Default format saved: Half SBS / Flat");  // a forced layout takes the long list

    EXPECT_EQ(format_label_key(ViewMode::DepthDriven, Projection::Flat, true, false), "format.2dTo3d");
    EXPECT_EQ(format_label_key(ViewMode::DepthDriven, Projection::Flat, true, true), "format.embedded3d");
    EXPECT_EQ(format_label_key(ViewMode::TwoD, Projection::Vr220, true, true), "format.2d");
    EXPECT_EQ(format_label_key(ViewMode::SbsFull, Projection::Vr180, false, false), "format.sbs");
}

}  // namespace
}  // namespace nuvra::native::shell::internal
