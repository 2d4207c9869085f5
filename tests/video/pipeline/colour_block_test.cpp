// The colour-conversion block: YCbCr columns, code offsets and scales for each range and depth,
// the transfer id, the content peak and the gamut matrix.
#include <gtest/gtest.h>

#include "color/dolby_vision.h"
#include "video/pipeline/internal/stages.h"

namespace nuvra::video::pipeline {
namespace {

using color::block_f32;
using color::block_u32;
using internal::yuv_to_rgb_matrix;
namespace code = ffmpeg_util::colour_code;

ffmpeg_util::ColourDescription described(std::uint8_t matrix, std::uint8_t primaries, std::uint8_t transfer, bool full) {
    ffmpeg_util::ColourDescription d;
    d.matrix = matrix, d.primaries = primaries, d.transfer = transfer, d.is_full_range = full;
    return d;
}

TEST(ColourBlock, EightBitLimitedBt709) {
    const auto block = yuv_to_rgb_matrix(described(code::kMatrixBt709, code::kPrimariesBt709, 0, false), false);
    EXPECT_FLOAT_EQ(block_f32(block, 48), 16.0f / 255);
    EXPECT_FLOAT_EQ(block_f32(block, 52), 128.0f / 255);
    EXPECT_FLOAT_EQ(block_f32(block, 56), 255.0f / 219);
    EXPECT_FLOAT_EQ(block_f32(block, 60), 255.0f / 224);
    EXPECT_NEAR(block_f32(block, 20), -0.187324, 1e-6);  // Cb column, green
    EXPECT_FLOAT_EQ(block_f32(block, 24), 1.8556f);
    EXPECT_FLOAT_EQ(block_f32(block, 32), 1.5748f);
    EXPECT_NEAR(block_f32(block, 36), -0.468124, 1e-6);
    EXPECT_EQ(block_u32(block, 112), 0u);
    EXPECT_FLOAT_EQ(block_f32(block, 116), 100.0f);
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) EXPECT_NEAR(block_f32(block, 64 + 16 * col + 4 * row), col == row ? 1 : 0, 1e-6);
    for (std::size_t at = 120; at < color::kColourBlockBytes; at += 4) ASSERT_EQ(block_u32(block, at), 0u) << at;
}

TEST(ColourBlock, TenBitFullRangeBt2020Pq) {
    auto d = described(code::kMatrixBt2020, code::kPrimariesBt2020, code::kTransferPq, true);
    d.light_levels = ffmpeg_util::LightLevels{.max_cll = 4000, .max_fall = 0};
    const auto block = yuv_to_rgb_matrix(d, true);
    EXPECT_FLOAT_EQ(block_f32(block, 48), 0.0f);
    EXPECT_FLOAT_EQ(block_f32(block, 52), 32768.0f / 65535);
    EXPECT_FLOAT_EQ(block_f32(block, 56), 65535.0f / 65472);
    EXPECT_FLOAT_EQ(block_f32(block, 60), 65535.0f / 65472);
    EXPECT_EQ(block_u32(block, 112), 3u);
    EXPECT_FLOAT_EQ(block_f32(block, 116), 1000.0f);
    EXPECT_NEAR(block_f32(block, 64), 1.6605, 1e-3);  // BT.2020 red into BT.709 red
}

TEST(ColourBlock, TenBitLimitedScales) {
    const auto block = yuv_to_rgb_matrix(described(code::kMatrixBt709, 0, 0, false), true);
    EXPECT_FLOAT_EQ(block_f32(block, 48), 4096.0f / 65535);
    EXPECT_FLOAT_EQ(block_f32(block, 52), 32768.0f / 65535);
    EXPECT_FLOAT_EQ(block_f32(block, 56), 65535.0f / 56064);
    EXPECT_FLOAT_EQ(block_f32(block, 60), 65535.0f / 57344);
}

TEST(ColourBlock, ThePeakComesFromTheLightLevels) {
    struct Case {
        std::uint32_t max_cll, max_fall;
        float peak;
    };
    for (const Case c : {Case{0, 150, 400}, Case{0, 450, 900}, Case{0, 800, 1000}, Case{600, 800, 600}}) {
        auto d = described(code::kMatrixBt2020, code::kPrimariesBt2020, code::kTransferPq, false);
        d.light_levels = ffmpeg_util::LightLevels{.max_cll = c.max_cll, .max_fall = c.max_fall};
        EXPECT_FLOAT_EQ(block_f32(yuv_to_rgb_matrix(d, false), 116), c.peak) << c.max_cll << " " << c.max_fall;
    }
    EXPECT_FLOAT_EQ(block_f32(yuv_to_rgb_matrix(described(code::kMatrixBt2020, 1, code::kTransferPq, false), false), 116), 1000.0f);
}

TEST(ColourBlock, TheConeSpaceHasItsFixedColumns) {
    const auto block = yuv_to_rgb_matrix(described(code::kMatrixIptC2, code::kPrimariesBt709, code::kTransferPq, true), false);
    EXPECT_FLOAT_EQ(block_f32(block, 16), 799.0f / 8192);
    EXPECT_FLOAT_EQ(block_f32(block, 20), -933.0f / 8192);
    EXPECT_FLOAT_EQ(block_f32(block, 40), -5545.0f / 8192);
    EXPECT_GT(std::abs(block_f32(block, 64) - 1.0f), 0.01f);  // the cone-space gamut, not the identity
}

TEST(ColourBlock, TransferIdsAndGamutScale) {
    const std::pair<std::uint8_t, std::uint32_t> ids[] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 5}, {5, 3}, {6, 4}};
    for (const auto& [transfer, id] : ids)
        EXPECT_EQ(block_u32(yuv_to_rgb_matrix(described(1, 0, transfer, false), false), 112), id) << int(transfer);
    auto d = described(1, 0, 3, true);
    d.gamut_scale = 0.5f;
    EXPECT_FLOAT_EQ(block_f32(yuv_to_rgb_matrix(d, false), 64), 0.5f);
}

}  // namespace
}  // namespace nuvra::video::pipeline
