// The backdrop blur's arithmetic: texture sizes, seam modes, the Gaussian and its parameter block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ui/renderer/backdrop_blur.h"

namespace nuvra::ui {
namespace {

TEST(BackdropBlurSizes, TwoHalvingsDownToOnePixel) {
    EXPECT_EQ(blur_sizes(1, 1), (BlurSizes{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(blur_sizes(0, 0), (BlurSizes{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(blur_sizes(1921, 1081), (BlurSizes{1921, 1081, 960, 540, 480, 270}));
    EXPECT_EQ(blur_sizes(3, 7), (BlurSizes{3, 7, 1, 3, 1, 1}));
}

TEST(BackdropBlurSizes, SeamsFollowThePacking) {
    struct Case {
        std::uint32_t packing;
        bool packed;
        std::uint8_t seam;
    };
    for (const Case& c : {Case{0, true, 1}, {6, true, 1}, {1, true, 2}, {8, true, 0}, {2, true, 0}, {7, true, 0},
                          {0, false, 0}, {1, false, 0}})
        EXPECT_EQ(blur_seam_mode(c.packing, c.packed), c.seam) << c.packing << " " << c.packed;
}

TEST(BackdropBlurKernel, SumsToOneWithTheTargetVariance) {
    const auto w = blur_kernel();
    double sum = w[0], variance = 0;
    for (int k = 1; k < 7; ++k) {
        sum += 2 * w[k];
        variance += 2.0 * k * k * w[k];
        EXPECT_LT(w[k], w[k - 1]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_NEAR(variance, 2.219973 * 2.219973, 1e-4);

    const auto bytes = blur_params_bytes(0.5f, 0.25f, 0.125f, 0, 2, w);
    float head[4];
    std::uint32_t seam = 0;
    float kernel[8];
    std::memcpy(head, bytes.data(), 16);
    std::memcpy(&seam, bytes.data() + 16, 4);
    std::memcpy(kernel, bytes.data() + 32, 32);
    EXPECT_EQ(head[0], 0.5f);
    EXPECT_EQ(head[1], 0.25f);
    EXPECT_EQ(head[2], 0.125f);
    EXPECT_EQ(seam, 2u);
    EXPECT_EQ(kernel[0], w[0]);
    EXPECT_EQ(kernel[6], w[6]);
    EXPECT_EQ(kernel[7], 0.0f);
}

}  // namespace
}  // namespace nuvra::ui
