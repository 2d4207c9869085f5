#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/render_loop/ui_layer/ui_frame.h"

namespace nuvra::app::render_loop::ui_layer {
namespace {

TEST(UiFrameOfTheLoop, LogicalHeightFollowsTheWindowAndItsScale) {
    struct Case {
        std::uint32_t width, height;
        float scale;
        float logical;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1920, 1080, 1, 960},        {3840, 2160, 1, 960},       {3840, 2160, 2.5f, 768},
        {1280, 720, 1, 640},         {800, 400, 1, 480 / 1.125f}, {0, 1080, 1, 1080},
        {1920, 0, 1, 1080},          {1280, 720, nan, 640},      {1280, 720, -2, 640},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(main_ui_logical_height(c.width, c.height, c.scale), c.logical)
            << c.width << "x" << c.height << " at " << c.scale;
}

TEST(UiFrameOfTheLoop, PointerEdgesReachTheUiOnce) {
    using ui::pointer_flag::Held;
    using ui::pointer_flag::Pressed;
    using ui::pointer_flag::Released;
    struct Frame {
        WindowPointer window;
        std::uint32_t flags;
        bool double_clicked;
    };
    const Frame frames[] = {
        {{true, 200, 100, 0, 0, 0}, 0, false},
        {{true, 200, 100, 1, 0, 0}, Pressed | Held, false},
        {{true, 210, 100, 1, 0, 0}, Held, false},                  // held stays while nothing moves
        {{true, 210, 100, 1, 1, 0}, Released, false},
        {{true, 210, 100, 2, 2, 0}, Pressed | Released, false},    // press and release in one frame
        {{true, 210, 100, 3, 2, 1}, Pressed | Held, true},         // the second press of a double click
        {{false, 0, 0, 3, 3, 1}, Released, false},
    };
    ui::UiContext ctx;
    PointerCounters seen;
    for (const Frame& f : frames) {
        ui::ui_frame_begin(ctx, {}, 3840, 2160, 1080);
        fill_pointer_slot(ctx, seen, f.window);
        EXPECT_EQ(ctx.pointers[0].flags, f.flags) << f.window.presses << "/" << f.window.releases;
        EXPECT_EQ(ctx.pointers[0].is_present, f.window.is_inside);
        EXPECT_EQ(ctx.flags.input_edge[0], f.double_clicked);
        if (f.window.is_inside) {
            EXPECT_FLOAT_EQ(ctx.pointers[0].x, static_cast<float>(f.window.x));
        }
    }
    EXPECT_FLOAT_EQ(wheel_notches(-240), -2);
}

}  // namespace
}  // namespace nuvra::app::render_loop::ui_layer
