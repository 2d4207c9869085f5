// MediaTime's conversions: the rounding and saturation that callers rely on at the edges.
#include <gtest/gtest.h>

#include <limits>

#include "core/media_time.h"

namespace nuvra {
namespace {

using std::chrono::microseconds;

TEST(MediaTimeTest, SecondsRoundToTheNearestTickAndSaturate) {
    const struct {
        double seconds;
        std::int64_t ticks;
    } cases[] = {
        {0.0, 0},
        {1.5, 15'000'000},
        {0.00000005, 1},    // half a tick: away from zero
        {-0.00000005, -1},
        {0.00000004, 0},
        {1e12, std::numeric_limits<std::int64_t>::max()},
        {-1e12, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(media_time_from_seconds(c.seconds).count(), c.ticks) << c.seconds;
    EXPECT_DOUBLE_EQ(to_seconds(MediaTime(25'000'000)), 2.5);
}

TEST(MediaTimeTest, MicrosecondsConvertExactlyOneWayAndTruncateTheOther) {
    const MediaTime from_us = microseconds(-7);  // FFmpeg's unit widens without loss
    EXPECT_EQ(from_us.count(), -70);
    EXPECT_EQ(to_microseconds(MediaTime(19)), microseconds(1));
    EXPECT_EQ(to_microseconds(MediaTime(-19)), microseconds(-1));  // toward zero, as a division
}

TEST(MediaTimeTest, SampleCountsAndLengths) {
    EXPECT_EQ(media_time_of_samples(48'000, 48'000), std::chrono::seconds(1));
    EXPECT_EQ(media_time_of_samples(1, 48'000).count(), 208);  // 208.33 ticks, truncated
    EXPECT_EQ(media_time_of_samples(10, 0), MediaTime::zero());
    EXPECT_EQ(samples_in(MediaTime(208), 48'000), 0);
    EXPECT_EQ(samples_in(std::chrono::milliseconds(10), 44'100), 441);
}

}  // namespace
}  // namespace nuvra
