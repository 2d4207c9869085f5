#include "app/render_loop/load_file/still_record.h"

#include <algorithm>

#include "input/image/still/keep_original.h"
#include "input/original_store/half_float.h"

namespace nuvra::app::render_loop::load_file {
namespace {

using input::image::DecodedStill;
using input::image::ImageDecodeError;
using input::image::Picture;
using input::image::SourceLayout;

bool any_translucent(const std::vector<std::uint8_t>& rgba8) {
    for (std::size_t alpha = 3; alpha < rgba8.size(); alpha += 4)
        if (rgba8[alpha] < 255) return true;
    return false;
}

}  // namespace

input::image::ImageResult<DecodedStill> still_to_rgba(std::uint32_t width, std::uint32_t height,
                                                      std::vector<std::uint8_t> rgba8,
                                                      std::optional<std::vector<std::uint16_t>> rgba_half,
                                                      std::uint32_t texture_cap,
                                                      const input::image::ColourDescription& colour) {
    if (width == 0 || height == 0) return std::unexpected(ImageDecodeError::zero_dimensions(width, height));
    std::uint64_t expected = 0;
    const bool overflows = __builtin_mul_overflow(std::uint64_t{width} * height, std::uint64_t{4}, &expected);
    if (overflows || rgba8.size() != expected)
        return std::unexpected(ImageDecodeError::buffer_mismatch(rgba8.size(), width, height, expected));
    if (width > texture_cap || height > texture_cap) {
        if (!rgba_half) {
            return input::image::fit_and_keep_original(Picture{SourceLayout::Rgba8, width, height, std::move(rgba8)}, 0,
                                                       texture_cap, colour);
        }
        if (rgba_half->size() < expected)
            return std::unexpected(ImageDecodeError::buffer_mismatch(rgba_half->size(), width, height, expected));
        std::vector<float> samples(expected);
        input::original_store::halves_to_floats(std::span(*rgba_half).first(expected), samples);
        return input::image::fit_and_keep_original(Picture{SourceLayout::Rgba32F, width, height, std::move(samples)}, 0,
                                                   texture_cap, colour);
    }
    if (rgba_half && rgba_half->size() != expected)
        return std::unexpected(ImageDecodeError::buffer_mismatch(rgba_half->size(), width, height, expected));
    if (width % 2 != 0 || height % 2 != 0) {
        // Upload copies have even sides: the builder pads them (its HDR copy from the float picture).
        if (!rgba_half)
            return input::image::build_still_picture(Picture{SourceLayout::Rgba8, width, height, std::move(rgba8)},
                                                     std::nullopt, colour);
        std::vector<float> samples(expected);
        input::original_store::halves_to_floats(*rgba_half, samples);
        return input::image::build_still_picture(Picture{SourceLayout::Rgba32F, width, height, std::move(samples)},
                                                 std::nullopt, colour);
    }
    DecodedStill still;
    still.is_translucent = any_translucent(rgba8);
    auto upload = std::make_shared<input::image::GpuUploadSet>();
    upload->rgba8 = std::move(rgba8);
    upload->rgba_half = std::move(rgba_half);
    upload->width = width;
    upload->height = height;
    still.upload = std::move(upload);
    still.colour = colour;
    still.width = width;
    still.height = height;
    return still;
}

}  // namespace nuvra::app::render_loop::load_file
