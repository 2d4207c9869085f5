// Picture geometry helpers of the video sources (colour-space matrices are in color/matrices.h). Pure functions, any thread.
#pragma once

#include <cstdint>

namespace nuvra::video {

struct DisplaySize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const DisplaySize&) const = default;
};

// The display size of a picture with sample aspect num:den (both non-zero): unchanged when a side
// is 0 or the terms are equal; when den >= num the height becomes height x den / num, else the
// width becomes width x num / den, rounded up and capped at 4,294,967,295.
DisplaySize display_size_for_aspect(std::uint32_t sar_num, std::uint32_t sar_den, std::uint32_t width,
                                    std::uint32_t height);

}  // namespace nuvra::video
