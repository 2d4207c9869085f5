// src/color/dolby_vision.h: the colour parameter block that the YUV-to-RGB shader reads for one
// picture, with the Dolby Vision reshaping (per-component piecewise curves and the stream's own
// matrices) when the picture carries it in the cone colour space. Pure function, any thread.
//
// Block layout (2,576 bytes, little-endian f32 unless noted; "column" = vec4 with w = 0):
//   0    Y, Cb, Cr columns of the YCbCr -> R'G'B' matrix (3 x 16)
//   48   luma offset, chroma offset, luma scale, chroma scale
//   64   gamut matrix to linear BT.709, three columns (3 x 16)
//   112  shader transfer id (u32)        116  peak luminance in nits        120  zero (8)
//   128  first pivot of Y, Cb, Cr, 1.0
//   144  last pivot of Y, Cb, Cr, largest normalised code value
//   160  the reshaping's YCbCr offsets, 0
//   176  inner pivots: six vec4, component c in vec4 2c and 2c + 1, unused entries 1e9
//   272  24 reshaping pieces of 96 bytes, piece k of component c at 272 + 96 (8c + k):
//        vec4 0 = first-order Y, Cb, Cr and the constant; vec4 1 = Y.Cb, Y.Cr, Cb.Cr, Y.Cb.Cr;
//        vec4 2, 3 the same for the squared terms (vec4 2 w = 0); vec4 4, 5 for the cubed terms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "color/matrices.h"

namespace nuvra::color {

inline constexpr std::size_t kColourBlockBytes = 2576;
using ColourBlock = std::array<std::uint8_t, kColourBlockBytes>;

inline constexpr std::size_t kMaxReshapingPieces = 8;  // per component
inline constexpr float kUnusedPivot = 1.0e9f;          // above any code value

// One segment of a component's reshaping curve.
struct ReshapingPiece {
    enum class Kind : std::uint8_t { Polynomial, Mmr };
    Kind kind = Kind::Polynomial;
    std::uint8_t order = 0;                      // polynomial: 0 to 2; MMR: 1 to 3
    std::array<double, 3> polynomial{};          // a0 + a1 x + a2 x^2 of the component itself
    double mmr_constant = 0;
    // Per order: the coefficients of Y, Cb, Cr, Y.Cb, Y.Cr, Cb.Cr, Y.Cb.Cr (raised to the order).
    std::array<std::array<double, 7>, 3> mmr{};
};

// Pivots are normalised code values in increasing order; one piece per pivot interval.
struct ReshapingCurve {
    std::vector<double> pivots;
    std::vector<ReshapingPiece> pieces;
};

// The reshaping metadata of one Dolby Vision picture.
struct DolbyVisionReshaping {
    std::array<ReshapingCurve, 3> curves;  // Y, Cb, Cr
    Mat3 ycc_to_rgb = identity();
    Vec3 ycc_offsets{};
    Mat3 rgb_to_lms = identity();          // the stream's cross-talk matrix
    double source_max_nits = 0;            // luminance level of the source
};

// True when every curve has 2 to 9 pivots, one piece per interval (at most 8) and piece orders
// in range; other metadata does not fit the block and the picture converts without reshaping.
bool reshaping_fits_block(const DolbyVisionReshaping& reshaping);

struct ColourParamsRequest {
    ColourBlock base{};                    // the plain block for the colour description in force
    std::uint8_t matrix_code = 1;          // 3 = the IPT-C2 cone space
    std::uint8_t transfer_code = 0;        // 4 to 6 are the HDR transfers, 5 = PQ
    float gamut_scale = 1.0f;              // brightness gain of the description
    bool sixteen_bit_planes = false;       // samples stored in 16 bits (10-bit video) or 8 bits
    float output_white_nits = 100.0f;      // the output's reference white
    std::optional<float> picture_peak_nits;      // the decoded picture's own peak (PQ only)
    const DolbyVisionReshaping* reshaping = nullptr;
};

// The final block for one picture (layout above).
ColourBlock dolby_vision_color_params(const ColourParamsRequest& request);

// Little-endian field access for writers and readers of a block.
float block_f32(const ColourBlock& block, std::size_t offset);
void set_block_f32(ColourBlock& block, std::size_t offset, float value);
std::uint32_t block_u32(const ColourBlock& block, std::size_t offset);
void set_block_u32(ColourBlock& block, std::size_t offset, std::uint32_t value);

}  // namespace nuvra::color
