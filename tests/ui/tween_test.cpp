#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "ui/tween.h"
#include "ui/ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::at_ms;

// The redraw deadline is per thread; each test that reads it runs on a fresh one.
template <class F>
void on_fresh_thread(F body) {
    std::thread(body).join();
}

TEST(UiTween, EasingAtHalfTime) {
    struct Case {
        Easing easing;
        float eased;
    };
    const Case cases[] = {{Easing::Linear, 0.5f}, {Easing::Smoothstep, 0.5f}, {Easing::BackOut, 1.025f},
                          {Easing::CubicOut, 0.875f}};
    for (const Case& c : cases) {
        const Tween tween{.start = at_ms(0), .duration = std::chrono::milliseconds(200), .from = 10, .to = 20,
                          .easing = c.easing};
        EXPECT_NEAR(tween_value(tween, at_ms(100)), 10 + 10 * c.eased, 1e-4) << int(c.easing);
        EXPECT_EQ(tween_value(tween, at_ms(-50)), 10.0f) << "before the start: from";
        EXPECT_EQ(tween_value(tween, at_ms(500)), 20.0f) << "after the end: exactly to";
    }
}

TEST(UiTween, ZeroDurationIsAtTheTarget) {
    const Tween tween{.start = at_ms(1000), .from = 1, .to = 2};
    EXPECT_EQ(tween_value(tween, at_ms(0)), 2.0f);
    const ColorTween colour{.from = {0, 0, 0, 0}, .to = {1, 0.5f, 0.25f, 1}};
    EXPECT_EQ(tween_color_value(colour, at_ms(0)), (Rgba{1, 0.5f, 0.25f, 1}));
}

TEST(UiTween, RetargetRestartsOnlyOnAChange) {
    on_fresh_thread([] {
        Tween tween;
        bool is_initialised = false;
        tween_retarget(tween, is_initialised, 1, at_ms(0), 150, Easing::Smoothstep);
        EXPECT_TRUE(is_initialised);
        EXPECT_EQ(tween_value(tween, at_ms(0)), 1.0f);  // the first draw jumps
        EXPECT_FALSE(redraw_deadline().has_value());

        tween_retarget(tween, is_initialised, 0, at_ms(100), 150, Easing::Smoothstep);
        EXPECT_EQ(tween_value(tween, at_ms(100)), 1.0f);
        EXPECT_FLOAT_EQ(tween_value(tween, at_ms(175)), 0.5f);
        EXPECT_EQ(redraw_deadline(), at_ms(250));

        tween_retarget(tween, is_initialised, 0, at_ms(200), 500, Easing::Smoothstep);  // same target
        EXPECT_EQ(tween.start, at_ms(100));
        EXPECT_EQ(redraw_deadline(), at_ms(250));

        ColorTween colour;
        bool colour_ready = true;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        tween_retarget(colour, colour_ready, {nan, 0, 0, 1}, at_ms(200), 150, Easing::Smoothstep);
        EXPECT_EQ(colour.start, at_ms(200)) << "a NaN component counts as a change";
    });
}

TEST(UiTween, DeadlineHoldsTheLatestEndPlus50ms) {
    on_fresh_thread([] {
        EXPECT_FALSE(frame_clock_recent(at_ms(0)));
        Tween a, b;
        bool a_ready = true, b_ready = true;
        tween_retarget(a, a_ready, 1, at_ms(0), 150, Easing::Smoothstep);
        tween_retarget(b, b_ready, 1, at_ms(0), 300, Easing::Smoothstep);
        EXPECT_EQ(redraw_deadline(), at_ms(300));
        EXPECT_TRUE(frame_clock_recent(at_ms(349)));
        EXPECT_FALSE(frame_clock_recent(at_ms(350)));
    });
}

}  // namespace
}  // namespace nuvra::ui
