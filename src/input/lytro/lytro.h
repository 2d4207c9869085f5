// Lytro light-field captures: the JSON documents an LFP file carries beside its raw sensor image
// (the table of contents listing the frames, and each frame's metadata: sensor image, colour,
// micro-lens array), read into the program's own schema; and the resampling of a view gathered
// under the hexagonal lens grid into an ordinary picture. Pure functions; any thread.
//
// Reading rules: every field is optional (a missing key and JSON null both leave it absent);
// unknown keys are skipped with their values; a key given twice is an error; a structure may
// also be written as an array of its field values in declaration order, of exactly that length.
// Keys are case-sensitive. Documents nested deeper than 128 levels are refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace nuvra::input::lytro {

struct Rgbg {  // one value per site of the 2 x 2 colour filter tile
    std::optional<double> r, gr, gb, b;
};
struct PixelFormat {
    std::optional<Rgbg> black, white;  // raw code values
};
struct PixelPacking {
    std::optional<std::string> endianness;  // "big" (12 bits) or "little" (10 bits)
    std::optional<std::uint32_t> bits_per_pixel;
};
struct Mosaic {
    std::optional<std::string> upper_left_pixel;  // "r", "gr", "gb" or "b"
};
struct RawDetails {
    std::optional<PixelFormat> pixel_format;
    std::optional<PixelPacking> pixel_packing;
    std::optional<Mosaic> mosaic;
};
struct ColorMeta {
    std::optional<double> gamma;
    std::optional<Rgbg> white_balance_gain;
    std::optional<std::vector<double>> ccm_rgb_to_srgb;  // key "ccmRgbToSrgbArray", or "ccm"
};
struct ImageMeta {
    std::optional<std::uint32_t> width, height;  // sensor pixels
    std::optional<RawDetails> raw_details;       // first layout
    std::optional<PixelFormat> pixel_format;     // second layout: the same objects directly here
    std::optional<PixelPacking> pixel_packing;
    std::optional<Mosaic> mosaic;
    std::optional<ColorMeta> color;
};
struct Xy {
    std::optional<double> x, y;
};
struct Sensor {
    std::optional<double> pixel_pitch;
};
struct Mla {
    std::optional<double> lens_pitch;  // in the unit of pixelPitch
    std::optional<double> rotation;    // radians
    std::optional<Xy> scale_factor;
    std::optional<Xy> sensor_offset;
};
struct Devices {
    std::optional<Sensor> sensor;
    std::optional<Mla> mla;
};
struct FrameMetadata {
    std::optional<ImageMeta> image;
    std::optional<Devices> devices;
};

struct FrameRefs {
    std::optional<std::string> metadata_ref;  // block holding the frame's metadata document
    std::optional<std::string> image_ref;     // block holding the raw sensor image
};
struct FrameEntry {
    std::optional<FrameRefs> frame;
};
struct Picture {
    std::optional<std::vector<FrameEntry>> frame_array;
};
struct TopLevel {
    std::optional<Picture> picture;
    std::optional<std::vector<FrameEntry>> frames;
};

// Reads one frame metadata document (UTF-8 JSON). The error text is the reason followed by
// " at line {} column {}" where reading stopped, e.g. "duplicate field `ccmRgbToSrgbArray`",
// "invalid length 1, expected struct Mla with 4 elements", "trailing characters".
Result<FrameMetadata> parse_frame_metadata(std::span<const std::uint8_t> document);
// Reads a table-of-contents document with the same rules.
Result<TopLevel> parse_table_of_contents(std::span<const std::uint8_t> document);
// The frame list: `picture.frameArray` when present, else `frames`.
std::optional<std::vector<FrameEntry>> frame_list(const TopLevel& top);

using LensValue = std::array<float, 3>;  // red, green, blue

// A lens grid of cols x rows values (row-major, every other row shifted right by half a lens:
// row r is shifted when r - src_h / 2 is odd) resampled bilinearly to out_w x out_h, honouring
// the shift; positions outside the grid repeat its edge values. src_w and src_h map output
// positions to lens units (the grid's own cols and rows). The grid must hold at least one value
// and exactly cols x rows of them; an empty grid gives an output of zeros.
std::vector<LensValue> resample_lens_grid(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t out_w,
                                          std::uint32_t out_h, std::uint32_t cols, std::uint32_t rows,
                                          std::span<const LensValue> grid);

// The output size for a grid: scale = 1152 / max(cols, rows) (a maximum of 0 counts as 1)
// clamped to 2 ... 4; each side (count x scale + 1) rounded down to even, 2 when below 4.
std::array<std::uint32_t, 2> lens_view_size(std::uint32_t cols, std::uint32_t rows);

}  // namespace nuvra::input::lytro
