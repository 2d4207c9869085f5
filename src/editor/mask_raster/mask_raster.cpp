#include "editor/mask_raster/mask_raster.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/assert.h"
#include "core/hash.h"

namespace nuvra::editor::mask_raster {
namespace {

std::uint64_t raster_hash(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> texels) {
    Fnv1a64 hash;
    hash.u32(width);
    hash.u32(height);
    hash.write(texels);
    return hash.value();
}

// The destination index of a source coordinate: floor of the mapped position, within [0, size - 1].
std::uint32_t landing(float position, std::uint32_t size) {
    const float cell = std::floor(position * static_cast<float>(size));
    if (!(cell > 0)) return 0;  // negative or NaN
    return static_cast<std::uint32_t>(std::min(cell, static_cast<float>(size - 1)));
}

}  // namespace

MaskRaster new_mask_raster(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> texels) {
    NUVRA_ASSERT(width != 0 && height != 0, fmt::format("a mask of {} x {} texels", width, height));
    NUVRA_ASSERT(texels.size() == static_cast<std::uint64_t>(width) * height, "a mask's texels");
    MaskRaster raster{.hash = raster_hash(width, height, texels), .width = width, .height = height};
    raster.texels = std::move(texels);
    return raster;
}

MaskRaster transform_mask_raster(const MaskRaster& raster, const std::array<float, 4>& m) {
    const std::uint32_t w = raster.width, h = raster.height;
    const bool exchanges = m[0] == 0.0f;
    const std::uint32_t out_w = exchanges ? h : w, out_h = exchanges ? w : h;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * out_h, 0);
    for (std::uint32_t i = 0; i < h; ++i) {
        const float yn = (static_cast<float>(i) + 0.5f) / static_cast<float>(h) - 0.5f;
        for (std::uint32_t j = 0; j < w; ++j) {
            const float xn = (static_cast<float>(j) + 0.5f) / static_cast<float>(w) - 0.5f;
            const std::uint32_t row = landing(m[2] * xn + m[3] * yn + 0.5f, out_h);
            const std::uint32_t column = landing(m[0] * xn + m[1] * yn + 0.5f, out_w);
            out[static_cast<std::size_t>(row) * out_w + column] = raster.texels[static_cast<std::size_t>(i) * w + j];
        }
    }
    return new_mask_raster(out_w, out_h, std::move(out));
}

}  // namespace nuvra::editor::mask_raster
