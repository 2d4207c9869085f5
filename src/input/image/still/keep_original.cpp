#include "input/image/still/keep_original.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "input/image/row_fit/row_fitter.h"
#include "logging/logging.h"

namespace nuvra::input::image {
namespace {

constexpr const char* kLogTarget = "nuvra::input::image";

// Row `y` of `picture` as a one-row picture of the same layout.
Picture picture_row(const Picture& picture, std::uint32_t y) {
    const std::size_t row_samples = std::size_t{picture.width} * channel_count(picture.layout);
    Picture row{.layout = picture.layout, .width = picture.width, .height = 1};
    std::visit(
        [&](const auto& samples) {
            using T = typename std::decay_t<decltype(samples)>::value_type;
            const auto begin = samples.begin() + static_cast<std::ptrdiff_t>(y * row_samples);
            row.samples = std::vector<T>(begin, begin + static_cast<std::ptrdiff_t>(row_samples));
        },
        picture.samples);
    return row;
}

bool is_opaque_rgba8(const Picture& view) {
    const auto bytes = view.as<std::uint8_t>();
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        if (bytes[i] != 255) return false;
    return true;
}

std::uint32_t ceil_ratio(std::uint64_t numerator, std::uint64_t denominator) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((numerator + denominator - 1) / denominator,
                                                              std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void convert_picture_bands(std::span<const original_store::StoreBand> bands, const Picture& picture,
                           OriginalPixelLayout layout, std::uint32_t width, std::uint32_t height,
                           std::uint32_t bytes_per_pixel) {
    original_store::fill_store_bands(bands, width, height, bytes_per_pixel, [&](std::uint32_t y, std::span<std::uint8_t> out) {
        Picture row = picture_row(picture, y);
        if (layout == OriginalPixelLayout::Rgba16) {
            const Picture floats = convert_picture(std::move(row), SourceLayout::Rgba32F);
            original_store::write_half_samples(floats.as<float>(), out);
            return;
        }
        const SourceLayout target = layout == OriginalPixelLayout::Rgb8 ? SourceLayout::Rgb8 : SourceLayout::Rgba8;
        const Picture converted = convert_picture(std::move(row), target);
        const auto bytes = converted.as<std::uint8_t>();
        std::memcpy(out.data(), bytes.data(), out.size());
    });
}

ImageResult<DecodedStill> fit_and_keep_original(Picture picture, PictureOrientation orientation, std::uint32_t fit_limit,
                                                const ColourDescription& colour) {
    Picture upright = orient_picture(std::move(picture), orientation);
    std::optional<original_store::OriginalStore> original;
    if (upright.width > fit_limit || upright.height > fit_limit) {
        const OriginalPixelLayout layout = original_layout_for(upright.layout);
        auto store = original_store::create_original_store(upright.width, upright.height, layout);
        if (!store) {
            NUVRA_LOG_WARN(kLogTarget, "{}; the picture keeps only its copy fitted to the GPU", store.error().text());
        } else {
            const std::uint32_t bpp = store->bytes_per_pixel();
            const bool is_copy = (upright.layout == SourceLayout::Rgb8 && layout == OriginalPixelLayout::Rgb8) ||
                                 (upright.layout == SourceLayout::Rgba8 && layout == OriginalPixelLayout::Rgba8);
            original_store::fill_store_parallel(*store, [&](std::span<const original_store::StoreBand> bands) {
                if (is_copy)
                    original_store::copy_picture_bands(bands, upright.as<std::uint8_t>(), upright.width,
                                                       upright.height, bpp);
                else
                    convert_picture_bands(bands, upright, layout, upright.width, upright.height, bpp);
            });
            original = std::move(*store);
        }
    }
    Picture fitted = fit_to_bound(std::move(upright), fit_limit, fit_limit);
    return build_still_picture(std::move(fitted), std::move(original), colour);
}

Picture crop_fit_view(Picture view, std::uint32_t width, std::uint32_t height, bool crop) {
    if (view.width == width && view.height == height) return view;
    if (!crop) return resample_picture(view, width, height, ResizeFilter::Lanczos3, false);
    std::uint32_t scaled_width = width, scaled_height = height;
    if (std::uint64_t{height} * view.width < std::uint64_t{width} * view.height)
        scaled_height = std::max(height, ceil_ratio(std::uint64_t{width} * view.height, view.width));
    else
        scaled_width = std::max(width, ceil_ratio(std::uint64_t{height} * view.width, view.height));
    const Picture scaled = resample_picture(view, scaled_width, scaled_height, ResizeFilter::Lanczos3, false);
    const std::uint32_t left = std::min((scaled_width - width) / 2, scaled_width);
    const std::uint32_t top = std::min((scaled_height - height) / 2, scaled_height);
    const std::uint32_t cut_width = std::min(width, scaled_width - left);
    const std::uint32_t cut_height = std::min(height, scaled_height - top);
    Picture out = make_picture(SourceLayout::Rgba8, cut_width, cut_height);
    const auto in = scaled.as<std::uint8_t>();
    auto dst = out.as<std::uint8_t>();
    for (std::uint32_t y = 0; y < cut_height; ++y)
        std::memcpy(dst.data() + std::size_t{y} * cut_width * 4,
                    in.data() + (std::size_t{top + y} * scaled_width + left) * 4, std::size_t{cut_width} * 4);
    return out;
}

ImageResult<DecodedStill> keep_original(Picture main_view, Picture second_view, bool second_is_left,
                                        std::uint32_t fit_limit, bool strict, const ColourDescription& colour) {
    const std::uint32_t eye_width = std::min(main_view.width, second_view.width);
    const std::uint32_t eye_height = std::min(main_view.height, second_view.height);
    if (eye_width == 0 || eye_height == 0)
        return std::unexpected(ImageDecodeError::zero_eye_size(main_view.width, main_view.height, second_view.width,
                                                               second_view.height));
    if (strict && (main_view.width != second_view.width || main_view.height != second_view.height))
        return std::unexpected(ImageDecodeError::eye_size_mismatch(main_view.width, main_view.height,
                                                                   second_view.width, second_view.height));
    const float main_aspect = static_cast<float>(main_view.width) / static_cast<float>(main_view.height);
    const float second_aspect = static_cast<float>(second_view.width) / static_cast<float>(second_view.height);
    const bool crop = std::max(main_aspect, second_aspect) / std::min(main_aspect, second_aspect) - 1.0f > 0.005f;
    Picture main_fit = crop_fit_view(std::move(main_view), eye_width, eye_height, crop);
    Picture second_fit = crop_fit_view(std::move(second_view), eye_width, eye_height, crop);
    Picture left = second_is_left ? std::move(second_fit) : std::move(main_fit);
    Picture right = second_is_left ? std::move(main_fit) : std::move(second_fit);

    std::optional<original_store::OriginalStore> original;
    if (eye_width > fit_limit / 2 || eye_height > fit_limit) {
        if (left.width != eye_width || right.width != eye_width || left.height != eye_height ||
            right.height != eye_height)
            throw std::logic_error("eyes of one size");
        const bool opaque = is_opaque_rgba8(left) && is_opaque_rgba8(right);
        const std::uint32_t store_width =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{eye_width} * 2, std::numeric_limits<std::uint32_t>::max()));
        auto store = original_store::create_original_store(
            store_width, eye_height, opaque ? OriginalPixelLayout::Rgb8 : OriginalPixelLayout::Rgba8);
        if (!store) {
            NUVRA_LOG_WARN(kLogTarget, "keeping the pair's original failed, zooming in shows the fitted copy: {}",
                           store.error().text());
        } else {
            const std::uint32_t bpp = store->bytes_per_pixel();
            original_store::fill_store_parallel(*store, [&](std::span<const original_store::StoreBand> bands) {
                original_store::write_pair_bands(bands, left.as<std::uint8_t>(), right.as<std::uint8_t>(), opaque,
                                                 store_width, eye_height, bpp);
            });
            original = std::move(*store);
        }
        left = fit_to_bound(std::move(left), fit_limit / 2, fit_limit);
        right = fit_to_bound(std::move(right), fit_limit / 2, fit_limit);
    }
    return compose_pair_picture(left, right.as<std::uint8_t>(), std::move(original), fit_limit, colour);
}

}  // namespace nuvra::input::image
