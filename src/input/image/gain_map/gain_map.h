// Gain-map application: lifting a standard-dynamic-range picture to its high-dynamic-range
// rendition with the gain map it carries. Everything transcendental (the map's gain curve, the
// base picture's transfer function) lives in lookup tables built once; the per-pixel work is four
// map reads, one gain-table interpolation and one base-table lookup per channel, spread over
// bands of rows on scoped threads. One formula serves both metadata forms, because the form lives
// entirely in the tables: out = gain x (base + base offset) - alternate offset.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace nuvra::input::image {

// Where an output column (or row) reads the gain map: two neighbouring map samples and the
// weight of the second.
struct SampleTap {
    std::uint32_t first = 0, second = 0;
    float weight = 0;
    bool operator==(const SampleTap&) const = default;
};

// The bilinear taps for `picture_size` outputs over `map_size` map samples: s = (i + 0.5) x
// map / picture - 0.5 clamped to 0 ... map - 1, first = floor(s), second = min(first + 1,
// map - 1), weight = s - first.
std::vector<SampleTap> gain_map_taps(std::uint32_t map_size, std::uint32_t picture_size);

inline constexpr std::size_t kGainTableEntries = 4096;

// The ISO 21496-1 / Adobe form, one channel: entry j = 2^(min + (max - min) x (j / 4095)^(1 /
// gamma)) with the log2 minimum and maximum boost (no weighting by display headroom).
std::vector<float> iso_gain_table(double log2_min, double log2_max, double gamma);
// The Apple form: entry j = 1 + (headroom - 1) x the BT.709-linearised j / 4095.
std::vector<float> apple_gain_table(double headroom);
// The base picture's code values (256 or 65,536 entries) in linear light, by transfer code.
std::vector<float> base_linear_table(std::uint8_t transfer, std::size_t entries);

// The gain map: map_width x map_height pixels of 8-bit RGB, no padding.
struct GainMapPixels {
    std::span<const std::uint8_t> rgb;
    std::uint32_t width = 0, height = 0;
};

// The inputs shared read-only by every band.
struct GainMapTables {
    std::span<const SampleTap> columns;  // one per output column
    std::span<const SampleTap> rows;     // one per output row
    std::span<const float> base;         // 256 or 65,536 entries
    std::array<std::span<const float>, 3> gains;  // red, green, blue; at least 2 entries each
    std::array<float, 6> offsets{};      // base R, alternate R, base G, alternate G, base B, alternate B
};

// One band: output rows band_index x rows_per_band ... (as many as `out` holds), width pixels of
// four floats (alpha 1.0); `base` the whole RGB picture (8-bit or 16-bit samples, no padding).
void apply_gain_map_rows(std::span<float> out, std::uint32_t band_index, std::uint32_t rows_per_band,
                         std::uint32_t width, std::span<const std::uint8_t> base, const GainMapPixels& map,
                         const GainMapTables& tables);
void apply_gain_map_rows(std::span<float> out, std::uint32_t band_index, std::uint32_t rows_per_band,
                         std::uint32_t width, std::span<const std::uint16_t> base, const GainMapPixels& map,
                         const GainMapTables& tables);

// The whole picture: height rows split into min(processors, height) bands of ceil(height / that)
// rows, one scoped thread each; the caller waits. Returns width x height RGBA floats.
std::vector<float> apply_gain_map(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> base,
                                  const GainMapPixels& map, const GainMapTables& tables);
std::vector<float> apply_gain_map(std::uint32_t width, std::uint32_t height, std::span<const std::uint16_t> base,
                                  const GainMapPixels& map, const GainMapTables& tables);

// True when the bytes (a JPEG's first bytes) hold gain-map XMP: the Adobe HDR gain-map namespace
// or the ISO 21496-1 marker "urn:iso:std:iso:ts:21496:-1".
bool find_gain_map_xmp(std::span<const std::uint8_t> jpeg);

}  // namespace nuvra::input::image
