// A frame with a slider, a dropdown and a text input drawn by the UI renderer and read back,
// against a reference picture.
#include <gtest/gtest.h>

#include <fstream>

#include "support/xvfb_session.h"
#include "ui/renderer/ui_gpu_frame.h"
#include "ui/widget/dropdown.h"
#include "ui/widget/slider.h"
#include "ui/widget/text_input.h"

namespace nuvra::ui {
namespace {

constexpr std::uint32_t kWidth = 256, kHeight = 128;

class WidgetGpu : public testing::UiGpuFrame {};

TEST_F(WidgetGpu, SliderDropdownAndTextInputMatchTheReference) {
    UiRenderer r = renderer();
    const Instant now = Instant{} + std::chrono::seconds(1);
    UiContext ctx = frame_context(kWidth, kHeight, now);
    SliderState slider;
    DropdownState dropdown;
    TextInputState input;
    text_input_set(input, "Nuvra 3D");
    const std::vector<std::string> options{"English", "German"};
    const SliderResponse moved = slider_draw(slider, ctx, now, {.rect = {8, 8, 240, 28}, .value = 0.4f, .range_a = 0, .range_b = 1});
    DropdownResponse chosen;
    dropdown_draw(chosen, dropdown, ctx, now, {.options = options, .box = {8, 44, 160, 36}, .selected = 1});
    text_input_draw(input, ctx, now, {.rect = {8, 88, 240, 32}, .placeholder = "Name"});
    EXPECT_FALSE(moved.is_changed);
    EXPECT_FALSE(chosen.is_open);

    const auto eyes = draw_frame(r, ctx, kWidth, kHeight, 0.0f);
    ASSERT_EQ(eyes[0].size(), std::size_t{kWidth} * kHeight * 4);
    // The frame as drawn, for a person to look at (and to renew the reference from).
    std::ofstream(test::test_output_dir() / "widget_frame_left.rgba", std::ios::binary)
        .write(reinterpret_cast<const char*>(eyes[0].data()), static_cast<std::streamsize>(eyes[0].size()));
    const auto reference = testing::reference_picture(std::filesystem::path(NUVRA_UI_TEST_DATA) / "widget_frame.png");
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->width, kWidth);
    ASSERT_EQ(reference->height, kHeight);
    for (int eye = 0; eye < 2; ++eye) {
        const testing::Difference d = testing::difference(eyes[eye], reference->rgba);
        EXPECT_LT(d.mean, 2.0) << "eye " << eye;
        EXPECT_LT(d.share_off, 0.01) << "eye " << eye;
    }
    // The accent fill ends under the thumb, 40 % along the track; the thumb itself is white.
    auto at = [&](int x, int y) { return &eyes[0][(static_cast<std::size_t>(y) * kWidth + x) * 4]; };
    EXPECT_GT(at(60, 22)[2], 200);
    EXPECT_LT(at(60, 22)[0], 60);
    EXPECT_GT(at(8 + 11 + 218 * 0.4, 22)[0], 200);
    EXPECT_LT(at(200, 22)[2], 120);
}

}  // namespace
}  // namespace nuvra::ui
