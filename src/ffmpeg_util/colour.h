// The colour description of decoded pictures: FFmpeg's (H.273) colour tags turned into the
// codes the renderer and the still-picture builders use. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nuvra::ffmpeg_util {

// Renderer codes. Unknown (255) only appears in tags, never in a finished description.
namespace colour_code {
inline constexpr std::uint8_t kUnknown = 255;
// primaries
inline constexpr std::uint8_t kPrimariesBt709 = 0;
inline constexpr std::uint8_t kPrimariesBt2020 = 1;
inline constexpr std::uint8_t kPrimariesSmpte432 = 2;  // Display P3
inline constexpr std::uint8_t kPrimariesAdobeRgb = 3;  // Adobe RGB (1998), from ICC profiles
inline constexpr std::uint8_t kPrimariesSmpte431 = 4;  // DCI-P3
inline constexpr std::uint8_t kPrimariesSmpte170m = 5;
inline constexpr std::uint8_t kPrimariesBt470bg = 6;
// transfer
inline constexpr std::uint8_t kTransferBt709 = 0;     // also BT.2020 10- and 12-bit
inline constexpr std::uint8_t kTransferSrgb = 1;      // IEC 61966-2-1
inline constexpr std::uint8_t kTransferGamma22 = 2;
inline constexpr std::uint8_t kTransferScene = 3;     // half floats of a picture made HDR, used as they are
inline constexpr std::uint8_t kTransferLinear = 4;
inline constexpr std::uint8_t kTransferPq = 5;        // SMPTE ST 2084
inline constexpr std::uint8_t kTransferHlg = 6;       // ARIB STD-B67
// matrix
inline constexpr std::uint8_t kMatrixBt601 = 0;       // BT.470BG and SMPTE 170M
inline constexpr std::uint8_t kMatrixBt709 = 1;
inline constexpr std::uint8_t kMatrixBt2020 = 2;      // non-constant and constant luminance
inline constexpr std::uint8_t kMatrixIptC2 = 3;
}  // namespace colour_code

// Colour facts as a source states them: H.273 code points (FFmpeg's AVColorPrimaries,
// AVColorTransferCharacteristic, AVColorSpace and AVColorRange values are the same numbers;
// 2 means unspecified), and the content light levels in cd/m2 when the stream carries them.
struct StreamColourFacts {
    int primaries = 2;
    int transfer = 2;
    int matrix = 2;
    int range = 0;  // 0 unspecified, 1 limited (MPEG), 2 full (JPEG)
    std::optional<std::uint32_t> max_cll;
    std::optional<std::uint32_t> max_fall;

    bool operator==(const StreamColourFacts&) const = default;
};

struct LightLevels {
    std::uint32_t max_cll = 0;   // cd/m2, 0 when not stated
    std::uint32_t max_fall = 0;  // cd/m2, 0 when not stated
    bool operator==(const LightLevels&) const = default;
};

struct ColourDescription {
    std::uint8_t matrix = colour_code::kMatrixBt709;
    std::uint8_t primaries = colour_code::kPrimariesBt709;
    std::uint8_t transfer = colour_code::kTransferBt709;
    bool is_full_range = false;
    float gamut_scale = 1.0f;
    bool has_mastering = false;               // mastering-display metadata (not filled yet)
    std::optional<LightLevels> light_levels;  // the HDR part: none when no level is stated

    bool operator==(const ColourDescription&) const = default;
};

// Tag → code maps; codes not listed give colour_code::kUnknown.
std::uint8_t primaries_code(int h273_primaries);
std::uint8_t transfer_code(int h273_transfer);
std::uint8_t matrix_code(int h273_matrix);

// The finished description: unknown codes are defaulted (matrix BT.709 from a height of 720 up,
// else BT.601; IPT-C2 forces BT.2020 primaries, PQ and full range; primaries follow the matrix;
// transfer PQ under a BT.2020 matrix, else BT.709; range limited).
ColourDescription frame_color_tags(const StreamColourFacts& facts, std::uint32_t picture_height);

// The info line "source colorimetry: ..." for a description.
std::string describe_colour(const ColourDescription& description);

// frame_color_tags plus the logging a decoder does when a source's colour facts change: the
// warning for a BT.2020 matrix without a transfer tag, and the description at info level.
ColourDescription describe_source_colour(const StreamColourFacts& facts, std::uint32_t picture_height);

}  // namespace nuvra::ffmpeg_util
