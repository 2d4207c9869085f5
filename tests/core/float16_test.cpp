#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/float16.h"

namespace nuvra {
namespace {

TEST(Float16Test, ConversionsRoundToNearestEvenAndKeepSpecialValues) {
    const std::pair<float, std::uint16_t> cases[] = {
        {0.0f, 0x0000},       {-0.0f, 0x8000},     {1.0f, 0x3C00},       {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},   {65519.0f, 0x7BFF},  {65520.0f, 0x7C00},   {1e9f, 0x7C00},
        {std::ldexp(1.0f, -14), 0x0400},           {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},           {std::ldexp(3.0f, -26), 0x0001},
        {std::ldexp(3.0f, -25), 0x0002},           {1.0f + std::ldexp(1.0f, -11), 0x3C00},  // tie to even
        {1.0f + std::ldexp(3.0f, -11), 0x3C02},    {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {1e-8f, 0x0000},      {-1e-8f, 0x8000},    {std::ldexp(1.5f, -25), 0x0001},
    };
    for (const auto& [value, bits] : cases) EXPECT_EQ(float_to_half(value), bits) << value;
    EXPECT_EQ(float_to_half(std::numeric_limits<float>::quiet_NaN()) & 0x7E00, 0x7E00);
}

TEST(Float16Test, ClampedConversionIsAlwaysFinite) {
    const std::pair<float, std::uint16_t> cases[] = {
        {std::numeric_limits<float>::infinity(), 0x0000}, {-std::numeric_limits<float>::infinity(), 0x0000},
        {std::numeric_limits<float>::quiet_NaN(), 0x0000}, {70'000.0f, 0x7BFF}, {-70'000.0f, 0xFBFF},
        {65520.0f, 0x7BFF}, {0.5f, 0x3800},
    };
    for (const auto& [value, bits] : cases) EXPECT_EQ(float_to_half_clamped(value), bits) << value;
}

TEST(Float16Test, EveryHalfSurvivesTheRoundTrip) {
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const float value = half_to_float(static_cast<std::uint16_t>(bits));
        if (std::isnan(value)) continue;
        ASSERT_EQ(float_to_half(value), bits) << std::hex << bits;
    }
    EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(half_to_float(0x7BFF), 65504.0f);
}

}  // namespace
}  // namespace nuvra
