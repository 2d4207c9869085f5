// Activity windows, overlay fades, the interface fader, and the small records.
#include <cmath>

#include <gtest/gtest.h>

#include "app/render_loop/control/activity.h"
#include "app/render_loop/control/records.h"

namespace nuvra::app::render_loop::control {
namespace {

using namespace std::chrono_literals;

TEST(Activity, WindowsAndOverlayFades) {
    const ActivityClock::time_point t0{};
    ActivityStamp stamp{.last = t0};
    EXPECT_TRUE(activity_window_active(stamp, t0 + 599ms));
    EXPECT_TRUE(activity_window_active(stamp, t0 + 600ms));
    stamp.short_window = true;
    EXPECT_FALSE(activity_window_active(stamp, t0 + 600ms));
    stamp.short_window = false;
    EXPECT_FALSE(activity_window_active(stamp, t0 + 1600ms));
    EXPECT_TRUE(activity_window_active(stamp, t0 - 5s));  // a clock before the stamp: no time passed
    EXPECT_FALSE(activity_window_active({}, t0));

    const OverlayEnvelope overlay{.delay = 0s, .hold = 2s, .start = t0};
    EXPECT_EQ(overlay_opacity(overlay, t0 + 1900ms), 1.0f);
    EXPECT_NEAR(overlay_opacity(overlay, t0 + 2175ms), 0.5f, 1e-3);
    EXPECT_EQ(overlay_opacity(overlay, t0 + 2350ms), 0.0f);
    EXPECT_EQ(overlay_opacity({.delay = 1s, .hold = 1s, .start = t0}, t0 + 500ms), 0.0f);
    EXPECT_EQ(overlay_opacity({}, t0), 0.0f);
}

TEST(Activity, TheInterfaceShowsAfterInputAndFadesAfterThreeQuietSeconds) {
    const ActivityClock::time_point t0{};
    InterfaceFader fader(t0);
    FaderInput input;
    input.activity[0] = true;
    FaderOutput out = fader.update(t0, input);
    input.activity[0] = false;
    for (int ms = 100; ms <= 3000; ms += 100) out = fader.update(t0 + std::chrono::milliseconds(ms), input);
    EXPECT_EQ(out.value, 1.0f);  // shown for 3 s after the input
    out = fader.update(t0 + 3150ms, input);
    EXPECT_NEAR(out.value, 0.5f, 1e-4);
    out = fader.update(t0 + 3300ms, input);
    EXPECT_EQ(out.value, 0.0f);  // gone 0.3 s later

    input.activity[0] = true;
    input.forced_hidden = true;  // forced hidden wins whatever the input
    out = fader.update(t0 + 3400ms, input);
    EXPECT_EQ(out.value, 0.0f);
    input.forced_hidden = false;
    out = fader.update(t0 + 3550ms, input);
    EXPECT_NEAR(out.value, 0.5f, 1e-4);
    EXPECT_TRUE(out.recent_second_activity == false);  // only signals 3 and 4 renew it
    input.activity[2] = true;
    EXPECT_TRUE(fader.update(t0 + 3600ms, input).recent_second_activity);
}

TEST(Records, DurationAndHistory) {
    EXPECT_EQ(media_duration({.kind = 8, .frames = std::pair{250ull, 0.04}}), std::optional<std::int64_t>(100'000'000));
    EXPECT_EQ(media_duration({.kind = 8, .frames = std::pair{1ull, std::nan("")}}), std::optional<std::int64_t>(0));
    EXPECT_EQ(media_duration({.kind = 0, .second_probed = 7}), std::optional<std::int64_t>(7));
    EXPECT_EQ(media_duration({.kind = 1, .own = 9}), std::optional<std::int64_t>(9));
    EXPECT_EQ(media_duration({.kind = 4}), std::nullopt);
    EXPECT_EQ(media_duration({.kind = 5, .own = 9}), std::nullopt);

    std::vector<std::uint8_t> stack(150);
    for (std::size_t i = 0; i < stack.size(); ++i) stack[i] = static_cast<std::uint8_t>(i % 24);
    const auto rows = history_entries_from_stack(stack);
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front().kinds, std::vector<std::uint8_t>{50 % 24});
}

}  // namespace
}  // namespace nuvra::app::render_loop::control
