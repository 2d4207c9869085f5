// The performance test's statistics: medians in total order and which variants run again.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/render_loop/perf_test/perf_test.h"

namespace nuvra::app::render_loop::perf_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PerfTestStatistics, MedianOfSamples) {
    EXPECT_EQ(median_of_samples({3, 1, 2}), 2.0f);
    EXPECT_EQ(median_of_samples({4, 1, 3, 2}), 2.5f);
    EXPECT_FALSE(median_of_samples({}));
    EXPECT_TRUE(std::isnan(*median_of_samples({kNaN})));
    EXPECT_EQ(median_of_samples({kNaN, 1, 2}), 2.0f);  // a positive NaN sorts last
}

TEST(PerfTestStatistics, SmoothRuns) {
    const RunRecord good{.depth_rate = 15, .shown_rate = 30, .display_rate = 60};
    EXPECT_TRUE(is_smooth(good, 30, 15));
    EXPECT_TRUE(is_smooth({.depth_state = 2, .shown_rate = 0.95f * 30, .display_rate = kNaN}, 30, 15));  // NaN: the frame rate alone
    EXPECT_FALSE(is_smooth({.depth_rate = 15, .shown_rate = 0, .display_rate = 60}, 30, 15));
    EXPECT_FALSE(is_smooth({.depth_rate = 15, .shown_rate = 30, .gaps = 1, .display_rate = 60}, 30, 15));
    EXPECT_FALSE(is_smooth({.depth_rate = kNaN, .shown_rate = 30, .display_rate = 60}, 30, 15));
    EXPECT_TRUE(is_smooth({.depth_state = 2, .depth_rate = 0, .shown_rate = 30, .display_rate = 60}, 30, 15));
    EXPECT_TRUE(is_smooth({.depth_rate = 15, .shown_rate = 0.95f * 24, .display_rate = 24}, 30, 15));  // the display is slower
}

TEST(PerfTestStatistics, VariantsWhoseRunsDisagreeRunAgainUntilThreeAgree) {
    const RunRecord smooth{.depth_rate = 15, .shown_rate = 30, .display_rate = 60};
    const RunRecord rough{.depth_rate = 15, .shown_rate = 10, .display_rate = 60};
    const auto of = [](std::uint64_t variant, RunRecord run) {
        run.variant = variant;
        return run;
    };
    const std::vector<Variant> variants(5, Variant{.in_play = true});
    std::vector<Variant> with_dropped = variants;
    with_dropped[4].dropped = true;
    const std::vector<RunRecord> runs{of(0, smooth), of(0, rough),                                    // 1 and 1: again
                                      of(1, smooth), of(1, smooth), of(1, rough), of(1, rough),       // 2 and 2: again
                                      of(2, smooth), of(2, smooth), of(2, smooth), of(2, rough),      // three agree
                                      of(3, smooth),                                                  // one run
                                      of(4, smooth), of(4, rough)};
    UndecidedCursor cursor{.variants = with_dropped, .runs = runs, .frame_rate = 30, .depth_threshold = 15, .lower = 0, .upper = 5};
    std::vector<std::uint64_t> again;
    while (const auto next = perf_test_next_run(cursor)) again.push_back(*next);
    EXPECT_EQ(again, (std::vector<std::uint64_t>{1, 0}));
}

}  // namespace
}  // namespace nuvra::app::render_loop::perf_test
