#include "input/pad/pad.h"

#include <algorithm>
#include <cstring>

namespace nuvra::input::pad {
namespace {

// Pixels of four samples of type T.
template <class T>
std::vector<T> pad_pixels(std::span<const T> samples, std::uint32_t width, std::uint32_t height,
                          std::uint32_t target_width, std::uint32_t target_height) {
    constexpr std::size_t kChannels = 4;
    const std::size_t out_row = std::size_t{target_width} * kChannels;
    std::vector<T> out(out_row * target_height);
    const std::size_t copy_width = std::min(width, target_width);
    const std::size_t copy_height = std::min(height, target_height);
    if (copy_width == 0 || copy_height == 0 || samples.size() < std::size_t{width} * height * kChannels) return out;
    const std::size_t in_row = std::size_t{width} * kChannels;
    for (std::size_t y = 0; y < copy_height; ++y) {
        T* dst = out.data() + y * out_row;
        std::memcpy(dst, samples.data() + y * in_row, copy_width * kChannels * sizeof(T));
        const T* last = dst + (copy_width - 1) * kChannels;
        for (std::size_t x = copy_width; x < target_width; ++x) std::copy_n(last, kChannels, dst + x * kChannels);
    }
    for (std::size_t y = copy_height; y < target_height; ++y)
        std::memcpy(out.data() + y * out_row, out.data() + (copy_height - 1) * out_row, out_row * sizeof(T));
    return out;
}

}  // namespace

std::vector<std::uint8_t> pad_to_size(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t target_width,
                                      std::uint32_t target_height) {
    return pad_pixels(pixels, width, height, target_width, target_height);
}

std::vector<std::uint16_t> pad_to_size_wide(std::span<const std::uint16_t> samples, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t target_width,
                                            std::uint32_t target_height) {
    return pad_pixels(samples, width, height, target_width, target_height);
}

}  // namespace nuvra::input::pad
