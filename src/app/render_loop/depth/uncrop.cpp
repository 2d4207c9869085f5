#include "app/render_loop/depth/uncrop.h"

#include <algorithm>
#include <cmath>

namespace nuvra::app::render_loop::depth {
namespace {

template <class T, class Round>
std::vector<T> uncrop(std::span<const T> plane, std::uint32_t size, const Region& region, Round finish) {
    const auto xs = uncrop_axis(size, region.x, region.w), ys = uncrop_axis(size, region.y, region.h);
    std::vector<T> out(std::size_t{size} * size);
    for (std::uint32_t r = 0; r < size; ++r) {
        const AxisTap& ty = ys[r];
        for (std::uint32_t c = 0; c < size; ++c) {
            const AxisTap& tx = xs[c];
            const auto p = [&](std::uint32_t y, std::uint32_t x) { return static_cast<float>(plane[std::size_t{y} * size + x]); };
            const float top = (1 - tx.weight) * p(ty.first, tx.first) + tx.weight * p(ty.first, tx.second);
            const float bottom = (1 - tx.weight) * p(ty.second, tx.first) + tx.weight * p(ty.second, tx.second);
            out[std::size_t{r} * size + c] = finish((1 - ty.weight) * top + ty.weight * bottom);
        }
    }
    return out;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

std::vector<AxisTap> uncrop_axis(std::uint32_t n, float origin, float extent) {
    std::vector<AxisTap> taps(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        const float m = std::clamp((u - origin) / extent, 0.0f, 1.0f);
        const float s = std::clamp(m * static_cast<float>(n) - 0.5f, 0.0f, static_cast<float>(n - 1));
        const auto first = static_cast<std::uint32_t>(std::floor(s));
        taps[i] = {first, std::min(first + 1, n - 1), s - static_cast<float>(first)};
    }
    return taps;
}

std::vector<std::uint8_t> uncrop_plane_u8(std::span<const std::uint8_t> plane, std::uint32_t size, const Region& region) {
    if (size == 0 || plane.size() != std::size_t{size} * size) return {plane.begin(), plane.end()};
    return uncrop(plane, size, region, to_byte);
}

std::vector<float> uncrop_plane_f32(std::span<const float> plane, std::uint32_t size, const Region& region) {
    if (size == 0) return {plane.begin(), plane.end()};
    if (plane.size() != std::size_t{size} * size) return {};
    return uncrop(plane, size, region, [](float v) { return v; });
}

std::shared_ptr<const std::vector<std::uint8_t>> uncrop_depth_u8(std::span<const std::uint8_t> map, std::uint32_t size,
                                                                 const Region& region) {
    if (region.is_whole()) return std::make_shared<const std::vector<std::uint8_t>>(map.begin(), map.end());
    return std::make_shared<const std::vector<std::uint8_t>>(uncrop_plane_u8(map, size, region));
}

std::vector<std::uint8_t> guide_plane_from_input(std::span<const float> input, std::uint32_t size, const Region& region,
                                                 std::uint32_t channel) {
    const std::size_t count = std::size_t{size} * size;
    std::vector<std::uint8_t> plane(count);
    for (std::size_t i = 0; i < count; ++i) plane[i] = to_byte(input[channel * count + i] * 48.0f + 128.0f);
    return region.is_whole() ? plane : uncrop_plane_u8(plane, size, region);
}

std::shared_ptr<const std::vector<std::uint8_t>> guide_picture_from_input(std::span<const float> input, std::uint32_t size,
                                                                          std::uint32_t estimator_size, const Region& region) {
    const std::size_t count = std::size_t{size} * size;
    if (size != estimator_size || input.size() < 3 * count) return nullptr;
    auto rgba = std::make_shared<std::vector<std::uint8_t>>(4 * count, 255);
    for (std::uint32_t c = 0; c < 3; ++c) {
        const auto plane = guide_plane_from_input(input, size, region, c);
        for (std::size_t i = 0; i < count; ++i) (*rgba)[4 * i + c] = plane[i];
    }
    return rgba;
}

std::shared_ptr<const std::vector<video::pipeline::refine::LineSegment>> guide_segments(const std::vector<std::uint8_t>& rgba,
                                                                                        std::uint32_t size) {
    const std::size_t count = std::size_t{size} * size;
    if (rgba.size() < 4 * count) return nullptr;
    std::vector<std::uint8_t> grey(count);
    for (std::size_t i = 0; i < count; ++i)
        grey[i] = static_cast<std::uint8_t>((54u * rgba[4 * i] + 183u * rgba[4 * i + 1] + 19u * rgba[4 * i + 2] + 128u) >> 8);
    return std::make_shared<const std::vector<video::pipeline::refine::LineSegment>>(
        video::pipeline::refine::find_line_segments({.width = size, .height = size, .samples = grey}, {}));
}

}  // namespace nuvra::app::render_loop::depth
