// The colour of the pipeline: the conversion block of the input stages, the description in force
// and the presentation's colour state.
#include <cmath>

#include "color/matrices.h"
#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"

namespace nuvra::video::pipeline::internal {
namespace {

namespace code = ffmpeg_util::colour_code;

constexpr std::size_t kYColumn = 0;
constexpr std::size_t kCbColumn = 16;
constexpr std::size_t kCrColumn = 32;
constexpr std::size_t kOffsetsScales = 48;
constexpr std::size_t kGamut = 64;
constexpr std::size_t kTransferId = 112;
constexpr std::size_t kPeak = 116;

void put_vec4(color::ColourBlock& block, std::size_t offset, double x, double y, double z, double w) {
    color::set_block_f32(block, offset, static_cast<float>(x));
    color::set_block_f32(block, offset + 4, static_cast<float>(y));
    color::set_block_f32(block, offset + 8, static_cast<float>(z));
    color::set_block_f32(block, offset + 12, static_cast<float>(w));
}

// A 3 x 3 matrix as the shader's mat3: column-major, each column padded to a vec4.
void put_columns(color::ColourBlock& block, std::size_t offset, const color::Mat3& m) {
    for (int j = 0; j < 3; ++j) put_vec4(block, offset + 16 * j, m[0][j], m[1][j], m[2][j], 0.0);
}

color::Primaries primaries_of(std::uint8_t primaries) {
    constexpr color::Chromaticity kD65{0.3127, 0.329};
    switch (primaries) {
        case code::kPrimariesBt2020: return color::kBt2020;
        case code::kPrimariesSmpte432: return {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, kD65};
        case 3: return {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}, kD65};  // Adobe RGB (1998)
        case code::kPrimariesSmpte431: return {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, {0.314, 0.351}};
        case code::kPrimariesSmpte170m: return {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, kD65};
        case code::kPrimariesBt470bg: return {{0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}, kD65};
        default: return color::kBt709;
    }
}

std::uint32_t shader_transfer_id(std::uint8_t transfer) {
    switch (transfer) {
        case 1: return 1;
        case 2: return 2;
        case 3: case 4: return 5;
        case code::kTransferPq: return 3;
        case code::kTransferHlg: return 4;
        default: return 0;
    }
}

float content_peak(const ffmpeg_util::ColourDescription& d) {
    const auto& levels = d.light_levels;
    if (levels && levels->max_cll > 0) return static_cast<float>(std::min<std::uint32_t>(levels->max_cll, 1000));
    if (levels && levels->max_fall > 0)
        return static_cast<float>(std::min<std::uint32_t>(1000, std::max<std::uint32_t>(400, 2 * levels->max_fall)));
    return d.transfer >= code::kTransferPq ? 1000.0f : 100.0f;
}

bool is_normal_positive(float v) { return std::isnormal(v) && v > 0.0f; }

}  // namespace

color::ColourBlock yuv_to_rgb_matrix(const ffmpeg_util::ColourDescription& d, bool high_bit_depth) {
    color::ColourBlock block{};
    put_vec4(block, kYColumn, 1, 1, 1, 0);
    color::Mat3 gamut;
    if (d.matrix == code::kMatrixIptC2) {
        put_vec4(block, kCbColumn, 799.0 / 8192, -933.0 / 8192, 267.0 / 8192, 0);
        put_vec4(block, kCrColumn, 1681.0 / 8192, 1091.0 / 8192, -5545.0 / 8192, 0);
        const double diagonal = 17081.0 / 16384, off = -349.0 / 16384;
        gamut = color::cone_to_bt709_matrix({{{diagonal, off, off}, {off, diagonal, off}, {off, off, diagonal}}});
    } else {
        const double kr = d.matrix == code::kMatrixBt601 ? 0.299 : d.matrix == code::kMatrixBt2020 ? 0.2627 : 0.2126;
        const double kb = d.matrix == code::kMatrixBt601 ? 0.114 : d.matrix == code::kMatrixBt2020 ? 0.0593 : 0.0722;
        const double kg = 1 - kr - kb;
        put_vec4(block, kCbColumn, 0, -2 * kb * (1 - kb) / kg, 2 * (1 - kb), 0);
        put_vec4(block, kCrColumn, 2 * (1 - kr), -2 * kr * (1 - kr) / kg, 0, 0);
        gamut = color::primaries_conversion_matrix(primaries_of(d.primaries), color::kBt709).value_or(color::identity());
    }
    if (d.gamut_scale != 1.0f) gamut = color::scaled(gamut, d.gamut_scale);
    put_columns(block, kGamut, gamut);

    // Code values of the range, then their storage: 8-bit samples as they are, 10-bit codes in
    // the top bits of 16-bit samples (v x 64).
    const double s = high_bit_depth ? 4 : 1;
    const int bits = high_bit_depth ? 10 : 8;
    double black, mid, top, chroma_range;
    if (d.is_full_range) {
        black = 0;
        mid = std::ldexp(1.0, bits - 1);
        top = chroma_range = std::ldexp(1.0, bits) - 1;
    } else {
        black = 16 * s, mid = 128 * s, top = 235 * s, chroma_range = 224 * s;
    }
    const double e = high_bit_depth ? 65535 : 255;
    const double scale = high_bit_depth ? 64 : 1;
    put_vec4(block, kOffsetsScales, scale * black / e, scale * mid / e, e / ((top - black) * scale), e / (chroma_range * scale));
    color::set_block_u32(block, kTransferId, shader_transfer_id(d.transfer));
    color::set_block_f32(block, kPeak, content_peak(d));
    return block;
}

const ffmpeg_util::ColourDescription& colour_in_force(const State& s) {
    return s.colour.override_description ? *s.colour.override_description : s.colour.source;
}

image_filter::FilterContext filter_context(const State& s) {
    const auto& d = colour_in_force(s);
    const color::ColourBlock block = color::dolby_vision_color_params({
        .base = yuv_to_rgb_matrix(d, s.input.high_bit_depth),
        .matrix_code = d.matrix,
        .transfer_code = d.transfer,
        .gamut_scale = d.gamut_scale,
        .sixteen_bit_planes = s.input.high_bit_depth,
        .output_white_nits = s.colour.white_nits,
    });
    const bool is_standard = s.colour.output.kind == OutputColourDescription::Kind::StandardRange;
    return {.headroom = std::max(1.0f, s.colour.headroom),
            .white_nits = s.colour.white_nits,
            .range_kind = static_cast<std::uint8_t>(is_standard ? 0 : 1),
            .is_standard_range = is_standard,
            .content_peak_nits = std::min(color::block_f32(block, kPeak), 1000.0f),
            .has_peak = d.transfer >= 4 && d.transfer <= 6};
}

void write_colour_conversion_block(State& s) {
    ++s.view.uniform_generation;
    const auto& d = colour_in_force(s);
    const color::ColourBlock block = color::dolby_vision_color_params({
        .base = yuv_to_rgb_matrix(d, s.input.high_bit_depth),
        .matrix_code = d.matrix,
        .transfer_code = d.transfer,
        .gamut_scale = d.gamut_scale,
        .sixteen_bit_planes = s.input.high_bit_depth,
        .output_white_nits = s.colour.white_nits,
    });
    write(s, s.colour.block, 0, std::as_bytes(std::span(block)));
    const image_filter::FilterContext context = filter_context(s);
    const auto& held = s.filter.context();
    if (context.content_peak_nits != held.content_peak_nits || context.has_peak != held.has_peak)
        s.filter.reset_peak(s.queue);
    s.filter.set_context(s.queue, context);
}

void derive_output_colour(State& s, const OutputColourDescription& out) {
    using Kind = OutputColourDescription::Kind;
    Colour& c = s.colour;
    c.output = out;
    c.white_nits = 100.0f;
    c.headroom = 1.0f;
    c.sdr_white_scale = 1.0f;
    c.target_primaries = color::kBt709;
    if (out.kind == Kind::HighDynamicRange) {
        c.target_primaries = out.display_primaries.value_or(color::kBt2020);
        if (is_normal_positive(out.white_nits)) c.white_nits = out.white_nits;
        c.headroom = std::isfinite(out.peak) ? std::max(1.0f, out.peak) : 1.0f;
        const float scale = c.white_nits / 80.0f;
        c.sdr_white_scale = is_normal_positive(out.white_nits) && is_normal_positive(scale) ? scale : 1.0f;
    } else if (out.kind == Kind::WideColour) {
        c.target_primaries = out.display_primaries.value_or(color::kBt709);
        c.headroom = std::isfinite(out.peak) ? std::max(1.0f, out.peak) : 1.0f;
    }
    c.target_primaries.white = {0.3127, 0.3290};
    c.to_target = color::primaries_conversion_matrix(color::kBt709, c.target_primaries).value_or(color::identity());
}

}  // namespace nuvra::video::pipeline::internal
