// The colour-vision LUTs: the dichromat simulations against the published matrices, and the
// correction's promises (greys stay, values stay in range).
#include <gtest/gtest.h>

#include <algorithm>

#include "color/vision_deficiency/vision_deficiency.h"
#include "color/white_balance.h"

namespace nuvra::color::vision_deficiency {
namespace {

void expect_matrix(const Mat3& got, const Mat3& want, const char* what) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], 2e-9) << what << " [" << i << "][" << j << "]";
}

TEST(DichromatSimulation, MatchesTheSinglePlaneAndHalfPlaneMatrices) {
    expect_matrix(dichromat_simulation(ColorVisionKind::Protan).first,
                  {{{0.1123827612, 0.8876172388, 0}, {0.1123827612, 0.8876172388, 0}, {0.0040057683, -0.0040057683, 1}}}, "protan");
    expect_matrix(dichromat_simulation(ColorVisionKind::Deutan).first,
                  {{{0.2927501143, 0.7072498857, 0}, {0.2927501143, 0.7072498857, 0}, {-0.0223365870, 0.0223365870, 1}}}, "deutan");
    const DichromatSimulation tritan = dichromat_simulation(ColorVisionKind::Tritan);
    ASSERT_TRUE(tritan.is_two_planes);
    expect_matrix(tritan.first,
                  {{{1.0127726675, 0.1354845941, -0.1482572616}, {-0.0124327940, 0.8681205754, 0.1443122186},
                    {0.0758907618, 0.8050024811, 0.1191067571}}},
                  "tritan first");
    expect_matrix(tritan.second,
                  {{{0.9367812529, 0.1897898497, -0.1265711026}, {0.0615365315, 0.8152603523, 0.1232031162},
                    {-0.3756238751, 1.1276654803, 0.2479583948}}},
                  "tritan second");
    EXPECT_NEAR(tritan.separation[0], 0.0390146077, 1e-9);
    EXPECT_NEAR(tritan.separation[1], -0.0278807580, 1e-9);
    EXPECT_NEAR(tritan.separation[2], -0.0111338497, 1e-9);
}

TEST(ColorVisionLut, GreysStayAndEveryValueStaysInRange) {
    for (const auto kind : {ColorVisionKind::Protan, ColorVisionKind::Deutan, ColorVisionKind::Tritan}) {
        const ColorVisionLut lut = color_vision_lut(kind);
        ASSERT_EQ(lut.size, 65u);
        ASSERT_EQ(lut.texels.size(), 65u * 65 * 65 * 4);
        const auto [lo, hi] = std::minmax_element(lut.texels.begin(), lut.texels.end());
        EXPECT_GE(*lo, 0.0f) << color_vision_kind_name(kind);
        EXPECT_LE(*hi, 1.0f) << color_vision_kind_name(kind);
        for (std::size_t v = 0; v < 65; ++v) {
            const float* texel = &lut.texels[4 * (v * 65 * 65 + v * 65 + v)];
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(texel[c], v / 64.0, 1e-5) << color_vision_kind_name(kind) << " grey " << v;
        }
        // Colours the dichromat confuses do move: pure red for protan and deutan, blue for tritan.
        const std::size_t probe = kind == ColorVisionKind::Tritan ? 64u * 65 * 65 : 64u;
        const float* moved = &lut.texels[4 * probe];
        const double shift = std::abs(moved[0] - (probe == 64u ? 1.0 : 0.0)) + std::abs(moved[1]) + std::abs(moved[2] - (probe == 64u ? 0.0 : 1.0));
        EXPECT_GT(shift, 0.01) << color_vision_kind_name(kind);
    }
}

TEST(WhiteBalance, NeutralIsTheIdentityAndWhiteKeepsItsLuminance) {
    expect_matrix(white_balance_matrix(0, 0), identity(), "neutral");
    for (const double t : {-1.0, -0.3, 0.4, 1.0, 2.0}) {
        const Mat3 m = white_balance_matrix(t, 0.5);
        const Vec3 white = multiply(m, Vec3{1, 1, 1});
        EXPECT_NEAR(0.2126 * white[0] + 0.7152 * white[1] + 0.0722 * white[2], 1.0, 1e-9) << t;
    }
    const Vec3 warm = multiply(white_balance_matrix(0.8, 0), Vec3{1, 1, 1});
    EXPECT_GT(warm[0], warm[2]);  // warmer: white leans red
}

}  // namespace
}  // namespace nuvra::color::vision_deficiency
