#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/render_loop/ambient/ambient.h"
#include "ffmpeg_util/decoded_frame.h"

namespace nuvra::app::render_loop::ambient {
namespace {

// A 4:2:0 picture of one colour (Y, Cb, Cr at 8 bits), stored at 8 or 10 bits, planar or NV12.
ffmpeg_util::DecodedFrame solid_frame(int y, int cb, int cr, bool ten_bit, bool interleaved) {
    constexpr std::uint32_t w = 64, h = 36;
    const std::size_t size = ten_bit ? 2 : 1;
    const auto plane = [&](std::uint32_t width, std::uint32_t height, std::vector<int> pattern) {
        std::vector<std::uint8_t> bytes(std::size_t{width} * height * size);
        for (std::size_t i = 0; i < bytes.size() / size; ++i) {
            // 10-bit values carry two low bits the 8-bit reading drops.
            const int value = ten_bit ? pattern[i % pattern.size()] * 4 + 3 : pattern[i % pattern.size()];
            if (ten_bit) {
                bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
                bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
            } else {
                bytes[i] = static_cast<std::uint8_t>(value);
            }
        }
        return ffmpeg_util::FramePlane{ffmpeg_util::PooledBuffer(std::move(bytes), {}),
                                       static_cast<std::uint32_t>(width * size)};
    };
    ffmpeg_util::DecodedFrame frame;
    frame.width = w;
    frame.height = h;
    frame.bit_depth = ten_bit ? 10 : 8;
    frame.planes[0] = plane(w, h, {y});
    if (interleaved) {
        frame.layout = ffmpeg_util::PlaneLayout::ChromaInterleaved;
        frame.planes[1] = plane(w, h / 2, {cb, cr});
    } else {
        frame.planes[1] = plane(w / 2, h / 2, {cb});
        frame.planes[2] = plane(w / 2, h / 2, {cr});
    }
    return frame;
}

TEST(AmbientSample, StillPixels) {
    // Every grid pixel transparent: black, not nothing.
    std::vector<std::uint8_t> clear(16 * 16 * 4, 200);
    for (std::size_t i = 3; i < clear.size(); i += 4) clear[i] = 1;  // alpha 1/255 is below 0.01
    EXPECT_EQ(sample_still_colour(clear, 16, 16), (LinearColour{0, 0, 0}));
    // A picture under 2 x 2 is not sampled.
    EXPECT_FALSE(sample_still_colour(std::vector<std::uint8_t>{255, 0, 0, 255}, 1, 1));
    EXPECT_FALSE(sample_still_colour(std::vector<std::uint8_t>(8 * 4, 255), 8, 1));
    // Opaque sRGB mid-grey on the left half, transparent white on the right: only the grey counts.
    std::vector<std::uint8_t> half(16 * 16 * 4);
    for (std::size_t p = 0; p < 16 * 16; ++p) {
        const bool left = p % 16 < 8;
        half[4 * p] = half[4 * p + 1] = half[4 * p + 2] = left ? 128 : 255;
        half[4 * p + 3] = left ? 255 : 0;
    }
    const auto grey = sample_still_colour(half, 16, 16);
    ASSERT_TRUE(grey);
    EXPECT_NEAR((*grey)[0], 0.2158, 1e-3);  // linear light of 128/255
}

TEST(AmbientSample, VideoPlanesAtEightAndTenBits) {
    // Studio-range red (Y 81, Cb 90, Cr 240) samples close to pure red in linear light.
    for (const bool interleaved : {false, true}) {
        const auto red = sample_frame_colour(solid_frame(81, 90, 240, false, interleaved));
        ASSERT_TRUE(red) << interleaved;
        EXPECT_GT((*red)[0], 0.95f) << interleaved;
        EXPECT_LT((*red)[1], 0.01f) << interleaved;
        EXPECT_LT((*red)[2], 0.01f) << interleaved;
        // The 10-bit picture of the same values gives the same sample.
        EXPECT_EQ(sample_frame_colour(solid_frame(81, 90, 240, true, interleaved)), red) << interleaved;
    }
    ffmpeg_util::DecodedFrame no_planes;
    no_planes.width = 64;
    no_planes.height = 36;
    EXPECT_FALSE(sample_frame_colour(no_planes));
}

}  // namespace
}  // namespace nuvra::app::render_loop::ambient
