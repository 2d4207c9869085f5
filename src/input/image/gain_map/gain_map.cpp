#include "input/image/gain_map/gain_map.h"

#include <algorithm>
#include <cmath>

#include "fan/fan.h"
#include "input/image/picture/colour.h"

namespace nuvra::input::image {
namespace {

template <class T>
void apply_rows(std::span<float> out, std::uint32_t band_index, std::uint32_t rows_per_band, std::uint32_t width,
                std::span<const T> base, const GainMapPixels& map, const GainMapTables& tables) {
    const std::size_t row_floats = std::size_t{width} * 4;
    if (row_floats == 0) return;
    const std::size_t rows = out.size() / row_floats;
    const std::size_t first = std::size_t{band_index} * rows_per_band;
    const auto map_sample = [&](std::uint32_t y, std::uint32_t x, std::size_t c) {
        return static_cast<float>(map.rgb[(std::size_t{y} * map.width + x) * 3 + c]);
    };
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t r = first + k;
        const SampleTap& row = tables.rows[r];
        float* dst = out.data() + k * row_floats;
        for (std::uint32_t x = 0; x < width; ++x) {
            const SampleTap& column = tables.columns[x];
            const float wx = column.weight, wy = row.weight;
            for (std::size_t c = 0; c < 3; ++c) {
                const float a = map_sample(row.first, column.first, c);
                const float b = map_sample(row.first, column.second, c);
                const float cc = map_sample(row.second, column.first, c);
                const float d = map_sample(row.second, column.second, c);
                const float m = std::clamp(((d * wx + cc * (1 - wx)) * wy + (b * wx + a * (1 - wx)) * (1 - wy)) / 255.0f, 0.0f, 1.0f);
                const std::span<const float> gains = tables.gains[c];
                const float p = m * static_cast<float>(gains.size() - 1);
                const std::size_t i = std::min(static_cast<std::size_t>(p), gains.size() - 2);
                const float gain = gains[i] + (gains[i + 1] - gains[i]) * (p - static_cast<float>(i));
                const float linear = tables.base[base[(r * width + x) * 3 + c]];
                dst[x * 4 + c] = gain * (linear + tables.offsets[c * 2]) - tables.offsets[c * 2 + 1];
            }
            dst[x * 4 + 3] = 1.0f;
        }
    }
}

template <class T>
std::vector<float> apply_all(std::uint32_t width, std::uint32_t height, std::span<const T> base, const GainMapPixels& map,
                             const GainMapTables& tables) {
    std::vector<float> out(std::size_t{width} * height * 4);
    const std::uint32_t bands_wanted = std::min<std::uint32_t>(fan::logical_processors(), std::max(height, 1u));
    const std::uint32_t rows_per_band = std::max(1u, (height + bands_wanted - 1) / bands_wanted);
    const std::uint32_t bands = (height + rows_per_band - 1) / rows_per_band;
    const std::size_t row_floats = std::size_t{width} * 4;
    fan::run_each(bands, [&](std::size_t band) {
        const std::size_t first = band * rows_per_band;
        const std::size_t rows = std::min<std::size_t>(rows_per_band, height - first);
        apply_rows<T>(std::span(out).subspan(first * row_floats, rows * row_floats), static_cast<std::uint32_t>(band),
                      rows_per_band, width, base, map, tables);
    });
    return out;
}

}  // namespace

std::vector<SampleTap> gain_map_taps(std::uint32_t map_size, std::uint32_t picture_size) {
    std::vector<SampleTap> taps(picture_size);
    if (map_size == 0) return taps;
    for (std::uint32_t i = 0; i < picture_size; ++i) {
        const double s = std::clamp((i + 0.5) * map_size / picture_size - 0.5, 0.0, static_cast<double>(map_size - 1));
        const auto first = static_cast<std::uint32_t>(std::floor(s));
        taps[i] = {first, std::min(first + 1, map_size - 1), static_cast<float>(s - first)};
    }
    return taps;
}

std::vector<float> iso_gain_table(double log2_min, double log2_max, double gamma) {
    std::vector<float> table(kGainTableEntries);
    for (std::size_t j = 0; j < table.size(); ++j) {
        const double v = std::pow(static_cast<double>(j) / (kGainTableEntries - 1), 1.0 / gamma);
        table[j] = static_cast<float>(std::exp2(log2_min + (log2_max - log2_min) * v));
    }
    return table;
}

std::vector<float> apple_gain_table(double headroom) {
    std::vector<float> table(kGainTableEntries);
    for (std::size_t j = 0; j < table.size(); ++j) {
        const double v = static_cast<double>(j) / (kGainTableEntries - 1);
        const double linear = v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
        table[j] = static_cast<float>(1.0 + (headroom - 1.0) * linear);
    }
    return table;
}

std::vector<float> base_linear_table(std::uint8_t transfer, std::size_t entries) {
    std::vector<float> table(entries);
    for (std::size_t v = 0; v < entries; ++v)
        table[v] = static_cast<float>(linearise(transfer, static_cast<double>(v) / static_cast<double>(entries - 1)));
    return table;
}

void apply_gain_map_rows(std::span<float> out, std::uint32_t band_index, std::uint32_t rows_per_band,
                         std::uint32_t width, std::span<const std::uint8_t> base, const GainMapPixels& map,
                         const GainMapTables& tables) {
    apply_rows(out, band_index, rows_per_band, width, base, map, tables);
}

void apply_gain_map_rows(std::span<float> out, std::uint32_t band_index, std::uint32_t rows_per_band,
                         std::uint32_t width, std::span<const std::uint16_t> base, const GainMapPixels& map,
                         const GainMapTables& tables) {
    apply_rows(out, band_index, rows_per_band, width, base, map, tables);
}

std::vector<float> apply_gain_map(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> base,
                                  const GainMapPixels& map, const GainMapTables& tables) {
    return apply_all(width, height, base, map, tables);
}

std::vector<float> apply_gain_map(std::uint32_t width, std::uint32_t height, std::span<const std::uint16_t> base,
                                  const GainMapPixels& map, const GainMapTables& tables) {
    return apply_all(width, height, base, map, tables);
}

}  // namespace nuvra::input::image
