#include <algorithm>
#include <cmath>
#include <numeric>

#include "subtitle/renderer/sprites/sprites.h"

namespace nuvra::subtitle::renderer::sprites {

std::optional<Packing> pack_atlas(std::span<const AtlasSize> images, std::uint32_t canvas_width,
                                  std::uint32_t canvas_height) {
    const std::uint64_t canvas_area = std::uint64_t{canvas_width} * canvas_height;
    std::uint64_t area = 0, widest = 0;
    for (const AtlasSize& image : images) {
        area += (std::uint64_t{image.width} + 2) * (std::uint64_t{image.height} + 2);
        widest = std::max<std::uint64_t>(widest, std::uint64_t{image.width} + 2);
    }
    if (area > 2 * canvas_area || widest > kMaxAtlasSide) return std::nullopt;
    const double root = std::clamp(std::ceil(std::sqrt(static_cast<double>(area))), 0.0, 4294967295.0);
    Packing packing;
    packing.size.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>(static_cast<std::uint64_t>(root), widest), kMaxAtlasSide));
    packing.order.resize(images.size());
    std::iota(packing.order.begin(), packing.order.end(), std::size_t{0});
    std::ranges::stable_sort(packing.order, [&](std::size_t a, std::size_t b) { return images[a].height > images[b].height; });
    packing.places.resize(images.size());
    std::uint64_t cx = 0, shelf_top = 0, shelf_height = 0;
    for (std::size_t i : packing.order) {
        const std::uint64_t w = images[i].width, h = images[i].height;
        if (cx + w + 2 > packing.size.width) {
            shelf_top += shelf_height;
            cx = 0;
            shelf_height = h + 2;
        } else {
            shelf_height = std::max(shelf_height, h + 2);
        }
        packing.places[i] = {static_cast<std::uint32_t>(cx + 1), static_cast<std::uint32_t>(shelf_top + 1)};
        cx += w + 2;
    }
    const std::uint64_t height = shelf_top + shelf_height;
    if (height > kMaxAtlasSide || std::uint64_t{packing.size.width} * height > 2 * canvas_area) return std::nullopt;
    packing.size.height = static_cast<std::uint32_t>(height);
    return packing;
}

const std::vector<std::uint8_t>& premultiply_table() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(65536);
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v) {
                const double s = v / 255.0;
                const double lin = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
                const double p = a * lin / 255.0;
                const double encoded = p <= 0.0031308 ? p * 12.92 : 1.055 * std::pow(p, 1.0 / 2.4) - 0.055;
                t[static_cast<std::size_t>(a) * 256 + v] = static_cast<std::uint8_t>(std::clamp(std::round(255.0 * encoded), 0.0, 255.0));
            }
        return t;
    }();
    return table;
}

void blit_premultiplied(std::span<std::uint8_t> atlas, std::uint32_t atlas_width, std::uint32_t x, std::uint32_t y,
                        std::span<const std::uint8_t> image, std::uint32_t image_width) {
    if (image_width == 0) return;
    const std::vector<std::uint8_t>& table = premultiply_table();
    const std::size_t row_bytes = std::size_t{image_width} * 4;
    const std::size_t rows = image.size() / row_bytes;
    for (std::size_t n = 0; n < rows; ++n) {
        const std::uint64_t start = ((std::uint64_t{y} + n) * atlas_width + x) * 4;
        if (start + row_bytes > atlas.size()) break;
        const std::uint8_t* src = image.data() + n * row_bytes;
        std::uint8_t* dst = atlas.data() + start;
        for (std::uint32_t i = 0; i < image_width; ++i, src += 4, dst += 4) {
            if (src[3] == 0) {
                std::fill_n(dst, 4, std::uint8_t{0});
                continue;
            }
            const std::size_t a = std::size_t{src[3]} * 256;
            dst[0] = table[a + src[0]];
            dst[1] = table[a + src[1]];
            dst[2] = table[a + src[2]];
            dst[3] = src[3];
        }
    }
}

}  // namespace nuvra::subtitle::renderer::sprites
