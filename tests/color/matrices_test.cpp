// Colour-space matrices against published values.
#include <gtest/gtest.h>

#include "color/matrices.h"

namespace nuvra::color {
namespace {

void expect_near(const Mat3& actual, const Mat3& expected, double tolerance) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << "[" << i << "][" << j << "]";
}

TEST(ColourMatrices, Bt709ToXyzMatchesTheStandard) {
    expect_near(*rgb_to_xyz(kBt709),
                {{{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}}, 1e-4);
}

TEST(ColourMatrices, Bt2020ToBt709MatchesTheStandardAndKeepsWhite) {
    const auto m = primaries_conversion_matrix(kBt2020, kBt709);
    ASSERT_TRUE(m);
    expect_near(*m, {{{1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}}}, 1e-4);
    const Vec3 white = multiply(*m, Vec3{1, 1, 1});
    for (double v : white) EXPECT_NEAR(v, 1.0, 1e-9);
    expect_near(*primaries_conversion_matrix(kBt709, kBt709), identity(), 1e-12);
}

TEST(ColourMatrices, WhiteAdaptationMapsTheSourceWhiteToTheTargetWhite) {
    Primaries dci = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, {0.314, 0.351}};
    const auto m = primaries_conversion_matrix(dci, kBt709);
    ASSERT_TRUE(m);
    const Vec3 white = multiply(*m, Vec3{1, 1, 1});
    for (double v : white) EXPECT_NEAR(v, 1.0, 2e-3);  // Bradford is close to, not exactly, von Kries
}

TEST(ColourMatrices, DegenerateSpacesAndSingularMatricesGiveNone) {
    Primaries flat = kBt709;
    flat.blue = flat.green;
    EXPECT_FALSE(rgb_to_xyz(flat));
    EXPECT_FALSE(primaries_conversion_matrix(flat, kBt709));
    EXPECT_FALSE(invert(Mat3{{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}}));
}

TEST(ColourMatrices, ConeSpaceOfTheIdentityCrossTalkIsTheInverseOfItsForwardMatrix) {
    // With X = L (the cone matrix of BT.2020) the result is the plain BT.2020 -> BT.709 matrix.
    const Mat3 hpe{{{0.4002, 0.7076, -0.0808}, {-0.2263, 1.1653, 0.0457}, {0.0, 0.0, 0.9182}}};
    const Mat3 l = multiply(hpe, *rgb_to_xyz(kBt2020));
    expect_near(cone_to_bt709_matrix(l), *primaries_conversion_matrix(kBt2020, kBt709), 1e-9);
}

}  // namespace
}  // namespace nuvra::color
