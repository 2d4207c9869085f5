#include "video/geometry.h"

#include <limits>

namespace nuvra::video {
namespace {

std::uint32_t scaled_up(std::uint32_t value, std::uint32_t mul, std::uint32_t div) {
    const std::uint64_t scaled = (static_cast<std::uint64_t>(value) * mul + div - 1) / div;
    return scaled > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(scaled);
}

}  // namespace

DisplaySize display_size_for_aspect(std::uint32_t sar_num, std::uint32_t sar_den, std::uint32_t width,
                                    std::uint32_t height) {
    if (width == 0 || height == 0 || sar_num == sar_den || sar_num == 0 || sar_den == 0) return {width, height};
    if (sar_den >= sar_num) return {width, scaled_up(height, sar_den, sar_num)};
    return {scaled_up(width, sar_num, sar_den), height};
}

}  // namespace nuvra::video
