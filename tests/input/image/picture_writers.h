// Pictures written at test time with the libraries' own writers (libpng, libtiff, OpenEXR), for
// layouts and damage the command-line tools cannot make on request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nuvra::input::image::test {

struct PngSpec {
    std::uint32_t width = 0, height = 0;
    int colour_type = 2;  // libpng's PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> palette;       // RGB triples, for palette pictures
    std::vector<std::uint8_t> transparency;  // tRNS entries for palette pictures
    std::vector<std::uint8_t> rows;          // packed rows as the file stores them (16-bit big-endian)
};
void write_png(const std::filesystem::path& path, const PngSpec& spec);

struct TiffSpec {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples_per_pixel = 3, bits_per_sample = 8;
    std::uint32_t rows_per_strip = 0;          // strips (0: one strip)
    std::uint32_t tile_width = 0, tile_height = 0;  // tiles when set
    bool planar = false;                       // PlanarConfiguration 2
    std::uint16_t orientation = 1;
    std::vector<std::uint8_t> pixels;          // interleaved, native byte order for 16 bits
};
void write_tiff(const std::filesystem::path& path, const TiffSpec& spec);

// A channel of an OpenEXR picture: name, type (0 uint, 1 half, 2 float) and one value a pixel of
// the data window, row-major.
struct ExrChannel {
    std::string name;
    int type = 1;
    std::vector<float> values;
};
struct ExrSpec {
    int display_min_x = 0, display_min_y = 0, display_max_x = 0, display_max_y = 0;
    int data_min_x = 0, data_min_y = 0, data_max_x = 0, data_max_y = 0;
    std::vector<ExrChannel> channels;
    int tile_size = 0;  // scan lines when 0
    bool decreasing_y = false;
};
void write_exr(const std::filesystem::path& path, const ExrSpec& spec);

}  // namespace nuvra::input::image::test
