// The constant tables around the develop pass: the lens characters and the lens uniform built
// from them, the anaglyph styles and the overlay uniform of the stereo view modes, and the lens
// edge parameters. Values and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "editor/stack/edit_op.h"

namespace nuvra::video::pipeline::edit_chain {

// One lens character: its kind (0 or 1; 2 means no lens and is never stored here), constants c1,
// f1..f8, c2, and its blade count (0 a round aperture).
struct LensCharacterRow {
    std::uint8_t kind = 0;
    float c1 = 0;
    std::array<float, 8> f{};
    float c2 = 0;
    std::uint8_t blades = 0;
};
// By character code; codes above 8 are "modern".
const LensCharacterRow& lens_character_row(std::uint8_t code);

inline constexpr std::size_t kLensUniformBytes = 160;
inline constexpr std::size_t kOutputColourRecordBytes = 72;

// What the lens uniform carries besides the lens member.
struct LensOutputValues {
    std::array<std::byte, kOutputColourRecordBytes> colour_record{};
    float source_peak = 100, source_headroom = 1, display_headroom = 1, reference = 100, output_peak = 100;
    std::uint8_t mode_a = 0, mode_b = 2;
    float area_budget = 40000000.0f;  // pixels the lens may spread over; an export uses 400,000,000
};
std::array<std::byte, kLensUniformBytes> lens_uniform_block(const editor::stack::LensParams& lens, const LensOutputValues& out);

// The contributions of the left and right views' red, green and blue to the output's red, green,
// blue and alpha, a column per input channel.
struct AnaglyphStyle {
    std::array<std::array<float, 4>, 3> left{}, right{};
};
// Styles 0..7; others as 0.
const AnaglyphStyle& anaglyph_style(std::uint8_t style);

inline constexpr std::size_t kOverlayUniformBytes = 128;
struct OverlayValues {
    float display_headroom = 1;
    bool overlay_flag = false;
    std::uint8_t view_mode = 0;  // 0 eyes, 1 anaglyph, 4 difference, ...
    float difference_gain = 1;
    std::uint8_t anaglyph_style = 0;
};
std::array<std::byte, kOverlayUniformBytes> overlay_uniform_block(const OverlayValues& values);

// The lens edge parameters for an edge value and the picture and eye-depth widths:
// (2k, e/2 + 2k x 0.31332853, k, 0) with k = max(2, e + clamp(picture / eye depth - 1, 0, 1)).
std::array<float, 4> lens_edge_block(float edge, std::uint32_t picture_width, std::uint32_t depth_width);

}  // namespace nuvra::video::pipeline::edit_chain
