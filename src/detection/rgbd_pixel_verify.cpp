#include "detection/rgbd_pixel_verify.h"

#include <algorithm>

#include "logging/logging.h"

namespace nuvra::detection {

float verify_rgbd_pixels(std::span<const std::uint8_t> bytes, std::uint64_t row_width, std::uint64_t height,
                         std::uint64_t first_column, std::uint64_t column_count) {
    if (column_count == 0 || first_column + column_count < first_column) return 0.0f;
    std::uint64_t sum = 0, count = 0;
    for (std::uint64_t y = 0; y < height; y += 4) {
        for (std::uint64_t x = first_column; x < first_column + column_count; x += 4) {
            const std::uint64_t offset = (y * row_width + x) * 4;
            if (offset + 3 > bytes.size()) continue;
            const std::uint8_t r = bytes[offset], g = bytes[offset + 1], b = bytes[offset + 2];
            sum += static_cast<std::uint64_t>(std::max({r, g, b}) - std::min({r, g, b}));
            ++count;
        }
    }
    if (count == 0) return 0.0f;
    return static_cast<float>(sum) / static_cast<float>(count) / 255.0f;
}

bool is_colour_plus_depth_chroma(float left_chroma, float right_chroma) {
    return left_chroma >= 0.05f && right_chroma <= 0.06f && right_chroma <= 0.25f * left_chroma;
}

bool detect_colour_plus_depth(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    if (width < 2 || width % 2 != 0 || height < 1 || bytes.size() != static_cast<std::uint64_t>(width) * height * 4)
        return false;
    const float left = verify_rgbd_pixels(bytes, width, height, 0, width / 2);
    const float right = verify_rgbd_pixels(bytes, width, height, width / 2, width / 2);
    if (!is_colour_plus_depth_chroma(left, right)) return false;
    NUVRA_LOG_INFO("nuvra::detection::rgbd_pixel_verify",
                   "frame-packed RGB-D detected from pixels: picture chroma {:.3f}, depth chroma {:.3f}", left, right);
    return true;
}

}  // namespace nuvra::detection
