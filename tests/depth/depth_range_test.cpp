#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "depth/depth_range.h"

namespace nuvra::depth {
namespace {

std::vector<float> ramp(float from, float to, std::size_t count) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = from + (to - from) * static_cast<float>(i) / static_cast<float>(count - 1);
    return values;
}

TEST(DepthRangeTest, TheRangeFollowsSlowlyAndJumpsAtACut) {
    DepthRangeState state;
    std::vector<std::uint8_t> bytes(1001);
    const auto first = normalize_depth_to_u8(ramp(0, 10, 1001), state, bytes);
    ASSERT_TRUE(first);
    EXPECT_EQ(state.lo, 0.0f);
    EXPECT_EQ(state.hi, 10.0f);
    EXPECT_NEAR(first->lo, 0.05f, 0.05f);  // about the 0.5 % point
    EXPECT_NEAR(first->hi, 9.95f, 0.05f);  // about the 99.5 % point
    EXPECT_EQ(bytes.front(), 0);
    EXPECT_EQ(bytes.back(), 255);
    EXPECT_NEAR(bytes[500], 128, 2);

    normalize_depth_to_u8(ramp(1, 11, 1001), state, bytes);  // inside the widened range: 2 % steps
    EXPECT_NEAR(state.lo, 0.02f, 1e-5f);
    EXPECT_NEAR(state.hi, 10.02f, 1e-4f);
    normalize_depth_to_u8(ramp(100, 110, 1001), state, bytes);  // wholly outside: a jump
    EXPECT_EQ(state.lo, 100.0f);
    EXPECT_EQ(state.hi, 110.0f);
}

TEST(DepthRangeTest, FlatAndNonFiniteMaps) {
    DepthRangeState state;
    std::vector<std::uint8_t> bytes(4, 7);
    const std::vector<float> flat(4, 3.0f);
    EXPECT_TRUE(normalize_depth_to_u8(flat, state, bytes));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(state.lo, 3.0f);

    DepthRangeState untouched;
    bytes.assign(4, 7);
    const std::vector<float> nans(4, std::nanf(""));
    EXPECT_FALSE(normalize_depth_to_u8(nans, untouched, bytes));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(4, 0));
    EXPECT_FALSE(untouched.is_valid);

    std::vector<float> keep;
    const std::vector<float> mixed = {0.0f, INFINITY, 1.0f, 2.0f};
    keep_and_normalize_depth(&keep, state, mixed, bytes);
    EXPECT_EQ(keep.size(), 4u);
    EXPECT_EQ(bytes[1], 0);  // not finite
}

}  // namespace
}  // namespace nuvra::depth
