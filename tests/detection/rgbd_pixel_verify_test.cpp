#include <gtest/gtest.h>

#include <vector>

#include "detection/rgbd_pixel_verify.h"
#include "detection_log.h"
#include "synthetic_pictures.h"

namespace nuvra::detection {
namespace {

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = r;
        bytes[i + 1] = g;
        bytes[i + 2] = b;
        bytes[i + 3] = 255;
    }
    return bytes;
}

TEST(VerifyRgbdPixels, SamplingGrid) {
    EXPECT_EQ(verify_rgbd_pixels(solid(16, 16, 90, 90, 90), 16, 16, 0, 16), 0.0f);
    EXPECT_FLOAT_EQ(verify_rgbd_pixels(solid(16, 16, 255, 0, 51), 16, 16, 0, 16), 1.0f);

    // a band of 1 to 4 columns samples only its first column; 1 to 4 rows only row 0
    std::vector<std::uint8_t> picture = solid(16, 8, 0, 0, 0);
    picture[(0 * 16 + 5) * 4] = 255;      // row 0, column 5: full chroma
    picture[(1 * 16 + 5) * 4] = 255;      // row 1 is never sampled
    picture[(0 * 16 + 6) * 4] = 255;      // column 6 is not sampled in a band from column 5
    for (std::uint64_t columns = 1; columns <= 4; ++columns)
        EXPECT_FLOAT_EQ(verify_rgbd_pixels(picture, 16, 4, 5, columns), 1.0f) << columns;
    EXPECT_FLOAT_EQ(verify_rgbd_pixels(picture, 16, 8, 5, 1), 0.5f);  // rows 0 and 4

    EXPECT_EQ(verify_rgbd_pixels(picture, 16, 8, 5, 0), 0.0f);
    EXPECT_EQ(verify_rgbd_pixels(picture, 16, 8, ~std::uint64_t{0}, 2), 0.0f);
}

TEST(VerifyRgbdPixels, AcceptanceRule) {
    EXPECT_TRUE(is_colour_plus_depth_chroma(0.2f, 0.05f));
    EXPECT_FALSE(is_colour_plus_depth_chroma(0.2f, 0.07f));
    EXPECT_FALSE(is_colour_plus_depth_chroma(0.1f, 0.04f));
    EXPECT_FALSE(is_colour_plus_depth_chroma(0.04f, 0.0f));
}

TEST(VerifyRgbdPixels, ColourBesideDepthIsDetected) {
    const test::Plane r = test::smooth_noise(128, 96, 41), g = test::smooth_noise(128, 96, 42),
                      b = test::smooth_noise(128, 96, 43), depth = test::smooth_noise(128, 96, 44);
    const test::Plane packed_r = test::pack(r, depth, false), packed_g = test::pack(g, depth, false),
                      packed_b = test::pack(b, depth, false);
    const std::vector<std::uint8_t> rgbd = test::colour_rgba(packed_r, packed_g, packed_b);
    EXPECT_TRUE(detect_colour_plus_depth(rgbd, 256, 96));
    EXPECT_NE(test::last_log_line().find("frame-packed RGB-D detected from pixels: picture chroma 0."),
              std::string::npos);

    const test::Plane colour_pair = test::pack(r, g, false);
    EXPECT_FALSE(detect_colour_plus_depth(test::colour_rgba(colour_pair, test::pack(g, b, false), colour_pair), 256, 96));
    EXPECT_FALSE(detect_colour_plus_depth(test::grey_rgba(test::pack(depth, depth, false)), 256, 96));
    EXPECT_FALSE(detect_colour_plus_depth(rgbd, 255, 96));  // odd width, or bytes that do not fit
}

}  // namespace
}  // namespace nuvra::detection
