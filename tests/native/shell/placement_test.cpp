// Where the render window opens.
#include <gtest/gtest.h>

#include "native/shell/placement.h"

namespace nuvra::native::shell {
namespace {

namespace pw = platform::window;

const std::vector<pw::DisplayInfo> kDisplays{
    {.index = 0, .name = "HDMI-1", .bounds = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}, .primary = true},
    {.index = 1, .name = "DP-1", .bounds = {1920, 0, 4480, 1440}, .work_area = {1920, 0, 4480, 1440}}};

TEST(Placement, TheDefaultSizeFollowsTheDpiAndFitsTheWorkArea) {
    const DefaultSize at_144 = default_window_size(144, 16, 39, pw::Rect{0, 0, 1920, 1040});
    EXPECT_EQ(at_144.client_width, 1780u);
    EXPECT_EQ(at_144.client_height, 1001u);
    EXPECT_EQ(at_144.outer_width, 1796u);
    EXPECT_EQ(at_144.outer_height, 1040u);
    const DefaultSize below_96 = default_window_size(72, 0, 0, pw::Rect{0, 0, 3840, 2160});
    EXPECT_EQ(below_96.client_width, 1920u);
    EXPECT_EQ(below_96.client_height, 1080u);
    const DefaultSize framed_out = default_window_size(96, 16, 39, pw::Rect{0, 0, 16, 39});
    EXPECT_EQ(framed_out.client_width, 1u);  // only the frame is left
    EXPECT_EQ(framed_out.client_height, 1u);
    const DefaultSize unknown = default_window_size(96, 0, 0, std::nullopt);
    EXPECT_EQ(unknown.client_width, 1280u);
    EXPECT_EQ(unknown.client_height, 720u);
}

TEST(Placement, ASavedRectangleIsUsedWhenEnoughOfItIsVisible) {
    EXPECT_EQ(saved_placement(100, 100, 800, 600, kDisplays), (pw::Rect{100, 100, 900, 700}));
    EXPECT_FALSE(saved_placement(std::nullopt, 100, 800, 600, kDisplays));
    EXPECT_FALSE(saved_placement(100, 100, 0, 600, kDisplays));
    EXPECT_FALSE(saved_placement(100, 100, 100, 500, kDisplays));     // 100 < 120 pixels wide
    EXPECT_FALSE(saved_placement(-900, 100, 1000, 500, kDisplays));  // 100 visible
    EXPECT_EQ(saved_placement(0, 0, 3000, 2000, kDisplays), (pw::Rect{0, 0, 1920, 1040}));  // shrunk to fit
    EXPECT_EQ(saved_placement(-880, 1000, 1000, 500, kDisplays), (pw::Rect{0, 540, 1000, 1040}));  // moved in
    EXPECT_EQ(saved_placement(4000, 100, 640, 400, kDisplays), (pw::Rect{3840, 100, 4480, 500}));
}

TEST(Placement, ASecondInstanceCascadesAwayFromTheFirst) {
    const std::int32_t step = cascade_step(96);
    EXPECT_EQ(step, 31);
    EXPECT_EQ(cascade_step(1), 2);
    const pw::Rect first{100, 100, 900, 700};
    EXPECT_EQ(cascade(first, {}, kDisplays, step), first);
    EXPECT_EQ(cascade(first, {first}, kDisplays, step), (pw::Rect{131, 131, 931, 731}));
    EXPECT_EQ(cascade(first, {first, {131, 131, 931, 731}}, kDisplays, step), (pw::Rect{162, 162, 962, 762}));
    EXPECT_EQ(cascade(first, {{114, 86, 0, 0}}, kDisplays, step), (pw::Rect{131, 131, 931, 731}));  // within step / 2
    EXPECT_EQ(cascade(first, {{115, 100, 0, 0}}, kDisplays, step), first);
    // Past the work area's edge: back to its top-left corner.
    const pw::Rect low{100, 400, 900, 1030};
    EXPECT_EQ(cascade(low, {low}, kDisplays, step), (pw::Rect{0, 0, 800, 630}));
    // 33 windows on one spot: the new one stops after 32 moves.
    std::vector<pw::Rect> stack;
    for (int i = 0; i <= 40; ++i) stack.push_back(pw::rect_at(i * step, i * step, 10, 10));
    EXPECT_EQ(cascade(pw::rect_at(0, 0, 10, 10), stack, kDisplays, step), pw::rect_at(32 * step, 32 * step, 10, 10));
}

}  // namespace
}  // namespace nuvra::native::shell
