// The per-picture colour block from a hand-made Dolby Vision record and from plain pictures.
#include <gtest/gtest.h>

#include "color/dolby_vision.h"

namespace nuvra::color {
namespace {

constexpr float kUnused = 1.0e9f;

// A plain block as the YUV stage's builder makes it: identity gamut, transfer id 3, peak 1000.
ColourBlock plain_block() {
    ColourBlock block{};
    for (int j = 0; j < 3; ++j) set_block_f32(block, 64 + 16 * j + 4 * j, 1.0f);
    set_block_f32(block, 48, 16.0f / 255.0f);
    set_block_u32(block, 112, 3);
    set_block_f32(block, 116, 1000.0f);
    return block;
}

float gamut(const ColourBlock& b, int row, int column) { return block_f32(b, 64 + 16 * column + 4 * row); }

ReshapingPiece polynomial(double a0, double a1, double a2) {
    return {.kind = ReshapingPiece::Kind::Polynomial, .order = 2, .polynomial = {a0, a1, a2}};
}

// Y: three pivots with a polynomial and an MMR piece; Cb and Cr: two pivots, one piece each.
DolbyVisionReshaping hand_made_record() {
    DolbyVisionReshaping dv;
    ReshapingPiece mmr{.kind = ReshapingPiece::Kind::Mmr, .order = 2, .mmr_constant = 0.25};
    mmr.mmr[0] = {1, 2, 3, 4, 5, 6, 7};
    mmr.mmr[1] = {8, 9, 10, 11, 12, 13, 14};
    dv.curves[0] = {{0.0625, 0.5, 0.9375}, {polynomial(0.1, 0.2, 0.3), mmr}};
    dv.curves[1] = {{0.0, 1.0}, {polynomial(0.5, 1.0, 0.0)}};
    dv.curves[2] = {{0.125, 0.875}, {polynomial(-0.5, 2.0, 0.0)}};
    dv.ycc_to_rgb = Mat3{{{1, 0, 1.5}, {1, -0.25, -0.5}, {1, 1.75, 0}}};
    dv.ycc_offsets = {0.0625, 0.5, 0.5};
    dv.rgb_to_lms = Mat3{{{0.4002, 0.7076, -0.0808}, {-0.2263, 1.1653, 0.0457}, {0.0, 0.0, 0.9182}}};
    dv.source_max_nits = 0;  // outside (0, 100): luminance handled as for other PQ pictures
    return dv;
}

ColourParamsRequest dv_request(const DolbyVisionReshaping& dv, bool sixteen_bit) {
    return {.base = plain_block(), .matrix_code = 3, .transfer_code = 5, .sixteen_bit_planes = sixteen_bit,
            .output_white_nits = 200.0f, .reshaping = &dv};
}

TEST(DolbyVisionParams, WritesTheReshapingOfAHandMadeRecord) {
    const auto dv = hand_made_record();
    const ColourBlock b = dolby_vision_color_params(dv_request(dv, true));

    // YCbCr columns from the record's matrix, column-major and padded.
    EXPECT_EQ(block_f32(b, 0), 1.0f);
    EXPECT_EQ(block_f32(b, 16 + 4), -0.25f);
    EXPECT_EQ(block_f32(b, 32), 1.5f);
    EXPECT_EQ(block_f32(b, 12), 0.0f);
    EXPECT_EQ(block_f32(b, 48), 16.0f / 255.0f);  // offsets and scales stay the base's
    // First and last pivots, the largest code value and the offsets.
    EXPECT_EQ(block_f32(b, 128), 0.0625f);
    EXPECT_EQ(block_f32(b, 136), 0.125f);
    EXPECT_EQ(block_f32(b, 140), 1.0f);
    EXPECT_EQ(block_f32(b, 144), 0.9375f);
    EXPECT_EQ(block_f32(b, 148), 1.0f);
    EXPECT_EQ(block_f32(b, 156), 65535.0f / 65536.0f);
    EXPECT_EQ(block_f32(b, 164), 0.5f);
    // Inner pivots: Y has one (0.5), the others none.
    EXPECT_EQ(block_f32(b, 176), 0.5f);
    for (int slot = 1; slot < 8; ++slot) EXPECT_EQ(block_f32(b, 176 + 4 * slot), kUnused) << slot;
    for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(block_f32(b, 208 + 4 * slot), kUnused) << slot;
    // Y piece 0: polynomial in Y -> constant, lane 0 of vec4 0 and lane 0 of vec4 2.
    EXPECT_FLOAT_EQ(block_f32(b, 272 + 12), 0.1f);
    EXPECT_FLOAT_EQ(block_f32(b, 272 + 0), 0.2f);
    EXPECT_FLOAT_EQ(block_f32(b, 272 + 32), 0.3f);
    // Y piece 1: MMR of order 2, seven coefficients per order.
    const int mmr = 272 + 96;
    EXPECT_EQ(block_f32(b, mmr + 12), 0.25f);
    EXPECT_EQ(block_f32(b, mmr + 8), 3.0f);
    EXPECT_EQ(block_f32(b, mmr + 16 + 12), 7.0f);
    EXPECT_EQ(block_f32(b, mmr + 32), 8.0f);
    EXPECT_EQ(block_f32(b, mmr + 32 + 12), 0.0f);  // the squared terms' vec4 2 has no constant
    EXPECT_EQ(block_f32(b, mmr + 48 + 12), 14.0f);
    EXPECT_EQ(block_f32(b, mmr + 64), 0.0f);       // no cubed terms at order 2
    // Cr piece 0: polynomial in Cr -> lane 2.
    const int cr = 272 + 96 * 16;
    EXPECT_EQ(block_f32(b, cr + 12), -0.5f);
    EXPECT_EQ(block_f32(b, cr + 8), 2.0f);
    EXPECT_EQ(block_f32(b, cr + 0), 0.0f);
    // The gamut comes from the record's cross-talk matrix, scaled by 100 / output white for a PQ
    // picture whose level is not usable.
    const Mat3 cone = cone_to_bt709_matrix(dv.rgb_to_lms);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(gamut(b, row, column), cone[row][column] * 0.5, 1e-5) << row << column;
    EXPECT_EQ(block_f32(b, 116), 1000.0f);
}

TEST(DolbyVisionParams, LargestCodeValueFollowsTheSampleSize) {
    const auto dv = hand_made_record();
    EXPECT_EQ(block_f32(dolby_vision_color_params(dv_request(dv, false)), 156), 255.0f / 256.0f);
    EXPECT_EQ(block_f32(dolby_vision_color_params(dv_request(dv, true)), 156), 65535.0f / 65536.0f);
}

TEST(DolbyVisionParams, ALevelBelow100NitsScalesTheGamutAndTakesTheOutputWhite) {
    auto dv = hand_made_record();
    dv.source_max_nits = 50;
    auto request = dv_request(dv, true);
    request.gamut_scale = 2.0f;
    const ColourBlock b = dolby_vision_color_params(request);
    EXPECT_NEAR(gamut(b, 0, 0), cone_to_bt709_matrix(dv.rgb_to_lms)[0][0] * 2.0 * 2.0, 1e-4);
    EXPECT_EQ(block_f32(b, 116), 200.0f);
}

TEST(DolbyVisionParams, MetadataThatDoesNotFitConvertsWithoutReshaping) {
    auto dv = hand_made_record();
    dv.curves[1].pivots = {0.5};  // one pivot, no interval
    dv.curves[1].pieces = {};
    EXPECT_FALSE(reshaping_fits_block(dv));
    const ColourBlock b = dolby_vision_color_params(dv_request(dv, true));
    for (std::size_t offset = 128; offset < kColourBlockBytes; offset += 4) ASSERT_EQ(block_u32(b, offset), 0u) << offset;
    EXPECT_EQ(gamut(b, 0, 0), 0.5f);  // the base's identity, scaled for PQ

    auto many = hand_made_record();
    many.curves[0].pivots.assign(10, 0.5);
    many.curves[0].pieces.assign(9, polynomial(0, 1, 0));
    EXPECT_FALSE(reshaping_fits_block(many));
}

TEST(DolbyVisionParams, PlainPicturesScaleByTransfer) {
    struct Case {
        std::uint8_t transfer;
        std::optional<float> picture_peak;
        float expected_gamut;
        float expected_peak;
    };
    for (const Case& c : {Case{5, std::nullopt, 0.5f, 1000.0f}, Case{5, 4000.0f, 0.5f, 4000.0f},
                          Case{6, 4000.0f, 0.5f, 1000.0f}, Case{0, std::nullopt, 1.0f, 2000.0f}}) {
        const ColourBlock b = dolby_vision_color_params({.base = plain_block(), .transfer_code = c.transfer,
                                                         .output_white_nits = 200.0f, .picture_peak_nits = c.picture_peak});
        EXPECT_EQ(gamut(b, 1, 1), c.expected_gamut) << int(c.transfer);
        EXPECT_EQ(block_f32(b, 116), c.expected_peak) << int(c.transfer);
        EXPECT_EQ(block_u32(b, 112), 3u);
    }
}

TEST(DolbyVisionParams, ReshapingOnlyAppliesInTheConeSpace) {
    const auto dv = hand_made_record();
    auto request = dv_request(dv, true);
    request.matrix_code = 2;
    const ColourBlock b = dolby_vision_color_params(request);
    EXPECT_EQ(block_f32(b, 128), 0.0f);
    EXPECT_EQ(gamut(b, 0, 0), 0.5f);
}

}  // namespace
}  // namespace nuvra::color
