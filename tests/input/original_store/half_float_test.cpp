// Half floats: rounding to nearest even, overflow to infinity, NaN kept; the processor's path
// and core's one-at-a-time conversions agree bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "input/original_store/half_float.h"

namespace nuvra::input::original_store {
namespace {

TEST(HalfFloat, KnownValues) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    const Case cases[] = {
        {0.0f, 0x0000},       {-0.0f, 0x8000},         {1.0f, 0x3C00},     {65535.0f / 65535.0f, 0x3C00},
        {65504.0f, 0x7BFF},   {65519.0f, 0x7BFF},       {65520.0f, 0x7C00}, {70000.0f, 0x7C00},
        {-1e9f, 0xFC00},      {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},               // a tie between 0 and the smallest subnormal: even
        {std::ldexp(3.0f, -25), 0x0002},               // a tie between 1 and 2 subnormal steps: even
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},        // a tie at 1.0: even
        {1.0f + std::ldexp(3.0f, -11), 0x3C02},
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_to_half(c.value), c.half) << c.value;
    }
    const std::uint16_t nan = float_to_half(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
    EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isinf(half_to_float(0x7C00)));
    EXPECT_TRUE(std::isnan(half_to_float(0x7E01)));
}

TEST(HalfFloat, EveryHalfSurvivesTheRoundTrip) {
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const auto half = static_cast<std::uint16_t>(h);
        const float value = half_to_float(half);
        if (std::isnan(value)) {
            // NaNs come back quiet with their payload's top bits.
            EXPECT_EQ(float_to_half(value), half | 0x0200) << h;
        } else {
            EXPECT_EQ(float_to_half(value), half) << h;
        }
    }
}

TEST(HalfFloat, TheProcessorPathMatchesTheSoftwarePath) {
    if (!detail::has_f16c()) GTEST_SKIP() << "no F16C on this processor";
    std::vector<float> values;
    std::mt19937 random(7);
    for (int i = 0; i < 100'000; ++i) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    for (std::uint32_t h = 0; h < 65536; ++h) values.push_back(nuvra::half_to_float(static_cast<std::uint16_t>(h)));
    std::vector<std::uint16_t> halves(values.size());
    floats_to_halves(values, halves);
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(halves[i], nuvra::float_to_half(values[i])) << std::bit_cast<std::uint32_t>(values[i]);
    std::vector<std::uint16_t> all(65536);
    for (std::uint32_t h = 0; h < 65536; ++h) all[h] = static_cast<std::uint16_t>(h);
    std::vector<float> floats(all.size());
    halves_to_floats(all, floats);
    for (std::uint32_t h = 0; h < 65536; ++h)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(floats[h]),
                  std::bit_cast<std::uint32_t>(nuvra::half_to_float(static_cast<std::uint16_t>(h))))
            << h;
}

TEST(HalfFloat, WriteHalfSamplesIsLittleEndianAndChecksItsBuffer) {
    std::vector<std::uint8_t> out(4);
    write_half_samples(std::vector<float>{1.0f, -2.0f}, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0x3C, 0x00, 0xC0}));
    std::vector<std::uint8_t> short_buffer(3);
    EXPECT_DEATH(write_half_samples(std::vector<float>{1.0f, 2.0f}, short_buffer), "two bytes a sample");
}

}  // namespace
}  // namespace nuvra::input::original_store
