#include "color/dolby_vision.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace nuvra::color {
namespace {

constexpr std::size_t kYccColumns = 0;
constexpr std::size_t kGamutColumns = 64;
constexpr std::size_t kPeak = 116;
constexpr std::size_t kFirstPivots = 128;
constexpr std::size_t kLastPivots = 144;
constexpr std::size_t kLargestCode = 156;
constexpr std::size_t kYccOffsets = 160;
constexpr std::size_t kInnerPivots = 176;
constexpr std::size_t kPieces = 272;
constexpr std::size_t kPieceBytes = 96;

void put_vec4(ColourBlock& block, std::size_t offset, double x, double y, double z, double w) {
    set_block_f32(block, offset, static_cast<float>(x));
    set_block_f32(block, offset + 4, static_cast<float>(y));
    set_block_f32(block, offset + 8, static_cast<float>(z));
    set_block_f32(block, offset + 12, static_cast<float>(w));
}

// A 3 x 3 matrix as the shader's mat3: column-major, each column padded to a vec4.
void put_columns(ColourBlock& block, std::size_t offset, const Mat3& m) {
    for (int j = 0; j < 3; ++j) put_vec4(block, offset + 16 * j, m[0][j], m[1][j], m[2][j], 0.0);
}

void scale_gamut(ColourBlock& block, double factor) {
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const std::size_t at = kGamutColumns + 16 * j + 4 * i;
            set_block_f32(block, at, static_cast<float>(block_f32(block, at) * factor));
        }
}

bool piece_fits(const ReshapingPiece& piece) {
    return piece.kind == ReshapingPiece::Kind::Polynomial ? piece.order <= 2 : piece.order >= 1 && piece.order <= 3;
}

void put_piece(ColourBlock& block, std::size_t offset, int component, const ReshapingPiece& piece) {
    auto put = [&](std::size_t vec4, std::size_t lane, double value) {
        set_block_f32(block, offset + 16 * vec4 + 4 * lane, static_cast<float>(value));
    };
    if (piece.kind == ReshapingPiece::Kind::Polynomial) {
        put(0, 3, piece.polynomial[0]);
        if (piece.order >= 1) put(0, component, piece.polynomial[1]);
        if (piece.order >= 2) put(2, component, piece.polynomial[2]);
        return;
    }
    put(0, 3, piece.mmr_constant);
    for (std::size_t order = 0; order < piece.order; ++order) {
        const auto& c = piece.mmr[order];
        for (std::size_t k = 0; k < 3; ++k) put(2 * order, k, c[k]);
        for (std::size_t k = 0; k < 4; ++k) put(2 * order + 1, k, c[3 + k]);
    }
}

void put_reshaping(ColourBlock& block, const DolbyVisionReshaping& reshaping, bool sixteen_bit_planes) {
    put_columns(block, kYccColumns, reshaping.ycc_to_rgb);
    const auto& curves = reshaping.curves;
    put_vec4(block, kFirstPivots, curves[0].pivots.front(), curves[1].pivots.front(), curves[2].pivots.front(), 1.0);
    put_vec4(block, kLastPivots, curves[0].pivots.back(), curves[1].pivots.back(), curves[2].pivots.back(), 0.0);
    set_block_f32(block, kLargestCode, sixteen_bit_planes ? 65535.0f / 65536.0f : 255.0f / 256.0f);
    put_vec4(block, kYccOffsets, reshaping.ycc_offsets[0], reshaping.ycc_offsets[1], reshaping.ycc_offsets[2], 0.0);
    for (int c = 0; c < 3; ++c) {
        const auto& pivots = curves[c].pivots;
        for (std::size_t slot = 0; slot < 8; ++slot) {
            const std::size_t index = slot + 1;  // the pivots between the first and the last
            const double value = index + 1 < pivots.size() ? pivots[index] : kUnusedPivot;
            set_block_f32(block, kInnerPivots + 32 * c + 4 * slot, static_cast<float>(value));
        }
        for (std::size_t k = 0; k < kMaxReshapingPieces; ++k) {
            const std::size_t offset = kPieces + kPieceBytes * (8 * c + k);
            std::memset(block.data() + offset, 0, kPieceBytes);
            if (k < curves[c].pieces.size()) put_piece(block, offset, c, curves[c].pieces[k]);
        }
    }
}

}  // namespace

float block_f32(const ColourBlock& block, std::size_t offset) {
    return std::bit_cast<float>(block_u32(block, offset));
}

void set_block_f32(ColourBlock& block, std::size_t offset, float value) {
    set_block_u32(block, offset, std::bit_cast<std::uint32_t>(value));
}

std::uint32_t block_u32(const ColourBlock& block, std::size_t offset) {
    return static_cast<std::uint32_t>(block[offset]) | static_cast<std::uint32_t>(block[offset + 1]) << 8 |
           static_cast<std::uint32_t>(block[offset + 2]) << 16 | static_cast<std::uint32_t>(block[offset + 3]) << 24;
}

void set_block_u32(ColourBlock& block, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool reshaping_fits_block(const DolbyVisionReshaping& reshaping) {
    for (const auto& curve : reshaping.curves) {
        if (curve.pivots.size() < 2 || curve.pivots.size() > kMaxReshapingPieces + 1) return false;
        if (curve.pieces.size() != curve.pivots.size() - 1) return false;
        for (const auto& piece : curve.pieces)
            if (!piece_fits(piece)) return false;
    }
    return true;
}

ColourBlock dolby_vision_color_params(const ColourParamsRequest& request) {
    ColourBlock block = request.base;
    if (request.transfer_code == 5 && request.picture_peak_nits) set_block_f32(block, kPeak, *request.picture_peak_nits);
    // A white that is not a positive number would scale everything to infinity: use the
    // reference white of 100 nits (factor 1) instead.
    const double white = std::isfinite(request.output_white_nits) && request.output_white_nits > 0
                             ? request.output_white_nits : 100.0;

    bool luminance_from_metadata = false;
    const DolbyVisionReshaping* reshaping = request.reshaping;
    if (reshaping && request.matrix_code == 3 && reshaping_fits_block(*reshaping)) {
        put_reshaping(block, *reshaping, request.sixteen_bit_planes);
        put_columns(block, kGamutColumns, cone_to_bt709_matrix(reshaping->rgb_to_lms));
        if (request.gamut_scale != 1.0f) scale_gamut(block, request.gamut_scale);
        const double level = reshaping->source_max_nits;
        if (level > 0 && level < 100) {
            scale_gamut(block, 100.0 / level);
            set_block_f32(block, kPeak, static_cast<float>(white));
            luminance_from_metadata = true;
        }
    }
    if (!luminance_from_metadata) {
        if (request.transfer_code >= 4 && request.transfer_code <= 6) {
            scale_gamut(block, 100.0 / white);
        } else {
            set_block_f32(block, kPeak, static_cast<float>(block_f32(block, kPeak) * white / 100.0));
        }
    }
    return block;
}

}  // namespace nuvra::color
