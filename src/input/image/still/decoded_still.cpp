#include "input/image/still/decoded_still.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "input/image/row_fit/row_fitter.h"
#include "input/image/still/keep_original.h"
#include "input/pad/pad.h"
#include "logging/logging.h"

namespace nuvra::input::image {
namespace {

constexpr const char* kLogTarget = "nuvra::input::image";

// Floats to halves in place of a picture's RGBA float samples, keeping the largest colour
// sample (NaN ignored, starting at 0).
std::vector<std::uint16_t> halves_with_peak(std::span<const float> rgba, float& peak) {
    std::vector<std::uint16_t> halves(rgba.size());
    original_store::floats_to_halves(rgba, halves);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            if (rgba[i + c] > peak) peak = rgba[i + c];
    return halves;
}

// MaxCLL of a picture made HDR here: linear 1.0 stands for 100 cd/m2, never below 100.
LightLevels light_levels_for_peak(float peak) {
    const double nits = std::round(std::max(static_cast<double>(peak), 1.0) * 100.0);
    const double saturated = std::clamp(nits, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    return {.max_cll = static_cast<std::uint32_t>(saturated), .max_fall = 0};
}

// Integer PQ or HLG samples to linear half floats through a 65,536-entry table, with the HLG
// system gamma applied after the table.
std::vector<std::uint16_t> linear_halves_from_u16(std::span<const std::uint16_t> rgba16, std::uint8_t transfer,
                                                  float& peak) {
    std::vector<float> table(65536);
    for (std::size_t v = 0; v < table.size(); ++v) table[v] = static_cast<float>(linearise(transfer, v / 65535.0));
    std::vector<float> linear(rgba16.size());
    for (std::size_t i = 0; i < rgba16.size(); i += 4) {
        float r = table[rgba16[i]], g = table[rgba16[i + 1]], b = table[rgba16[i + 2]];
        if (transfer == colour_code::kTransferHlg) {
            const float y = 0.2627f * r + 0.678f * g + 0.0593f * b;
            const float gain = y <= 0.0f ? 0.0f : std::pow(y, 0.2f) * 10.0f;
            r *= gain;
            g *= gain;
            b *= gain;
        }
        linear[i] = r;
        linear[i + 1] = g;
        linear[i + 2] = b;
        linear[i + 3] = rgba16[i + 3] / 65535.0f;
    }
    return halves_with_peak(linear, peak);
}

std::uint32_t even(std::uint32_t side) {
    return side % 2 == 0 || side == std::numeric_limits<std::uint32_t>::max() ? side : side + 1;
}

}  // namespace

ImageResult<DecodedStill> build_still_picture(Picture fitted, std::optional<original_store::OriginalStore> original,
                                              const ColourDescription& colour) {
    DecodedStill still;
    if (original) {
        still.original = KeptOriginal{
            .store = std::make_shared<const original_store::OriginalStore>(std::move(*original)),
            .fitted_width = fitted.width,
            .fitted_height = fitted.height,
        };
    }
    still.colour = colour;
    GpuUploadSet upload;
    const SampleKind kind = sample_kind(fitted.layout);
    const bool is_hdr_transfer = colour.transfer == colour_code::kTransferPq || colour.transfer == colour_code::kTransferHlg;
    float peak = 0.0f;
    if (kind == SampleKind::F32) {
        const Picture rgba = convert_picture(fitted, SourceLayout::Rgba32F);
        upload.rgba_half = halves_with_peak(rgba.as<float>(), peak);
        still.colour.light_levels = light_levels_for_peak(peak);
        still.colour.transfer = colour.transfer == colour_code::kTransferLinear ? colour_code::kTransferLinear
                                                                                : colour_code::kTransferScene;
    } else if (is_hdr_transfer) {
        Picture rgba16 = convert_picture(fitted, SourceLayout::Rgba16);
        upload.rgba_half = linear_halves_from_u16(rgba16.as<std::uint16_t>(), colour.transfer, peak);
        still.colour.light_levels = light_levels_for_peak(peak);
        still.colour.transfer = colour_code::kTransferLinear;
        if (kind == SampleKind::U16) upload.rgba16 = std::get<std::vector<std::uint16_t>>(std::move(rgba16.samples));
    } else if (kind == SampleKind::U16) {
        upload.rgba16 = std::get<std::vector<std::uint16_t>>(convert_picture(fitted, SourceLayout::Rgba16).samples);
    }
    still.is_translucent = has_translucent_pixels(fitted);
    const std::uint32_t width = fitted.width;
    const std::uint32_t height = fitted.height;
    upload.rgba8 = std::get<std::vector<std::uint8_t>>(convert_picture(std::move(fitted), SourceLayout::Rgba8).samples);
    if (width == 0 || height == 0) return std::unexpected(ImageDecodeError::zero_dimensions(width, height));

    upload.width = even(width);
    upload.height = even(height);
    if (upload.width != width || upload.height != height) {
        upload.rgba8 = pad::pad_to_size(upload.rgba8, width, height, upload.width, upload.height);
        if (upload.rgba16) upload.rgba16 = pad::pad_to_size_wide(*upload.rgba16, width, height, upload.width, upload.height);
        if (upload.rgba_half)
            upload.rgba_half = pad::pad_to_size_wide(*upload.rgba_half, width, height, upload.width, upload.height);
    }
    still.width = upload.width;
    still.height = upload.height;
    still.upload = std::make_shared<const GpuUploadSet>(std::move(upload));
    return still;
}

FittedSize fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t width_bound, std::uint32_t height_bound) {
    if (width <= width_bound && height <= height_bound) return {width, height};
    const double by_width = static_cast<double>(width_bound) / width;
    const double by_height = static_cast<double>(height_bound) / height;
    const double s = std::isnan(by_height) ? by_width : std::min(by_width, by_height);
    const auto side = [](double value) {
        const double clamped = std::clamp(std::floor(value), 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
        const auto result = static_cast<std::uint32_t>(clamped);
        return result < 3 ? 2u : result;
    };
    return {side(width * s), side(height * s)};
}

Picture fit_to_bound(Picture picture, std::uint32_t width_bound, std::uint32_t height_bound) {
    if (picture.width <= width_bound && picture.height <= height_bound) return picture;
    const FittedSize size = fit_size(picture.width, picture.height, width_bound, height_bound);
    if (size.width == picture.width && size.height == picture.height) return picture;
    const auto start = std::chrono::steady_clock::now();
    Picture fitted =
        resample_picture(picture, size.width, size.height, ResizeFilter::Lanczos3, has_translucent_pixels(picture));
    clean_float_samples(fitted);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    NUVRA_LOG_INFO(kLogTarget, "downscaled decoded image {}x{} -> {}x{} (Lanczos3, {}ms) to fit the cap ({}x{})",
                   picture.width, picture.height, fitted.width, fitted.height, elapsed, width_bound, height_bound);
    return fitted;
}

Picture resize_to_exact(const Picture& picture, std::uint32_t width, std::uint32_t height) {
    return resample_picture(picture, width, height, ResizeFilter::Triangle, true);
}

ImageResult<DecodedStill> compose_pair_picture(const Picture& left, std::span<const std::uint8_t> right,
                                               std::optional<original_store::OriginalStore> pair_original,
                                               std::uint32_t bound, const ColourDescription& colour) {
    const std::size_t view_row = std::size_t{left.width} * 4;
    Picture pair = make_picture(SourceLayout::Rgba8, left.width * 2, left.height);
    const auto left_bytes = left.as<std::uint8_t>();
    auto out = pair.as<std::uint8_t>();
    for (std::uint32_t y = 0; y < left.height; ++y) {
        std::copy_n(left_bytes.begin() + static_cast<std::ptrdiff_t>(y * view_row), view_row,
                    out.begin() + static_cast<std::ptrdiff_t>(y * 2 * view_row));
        std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(y * view_row), view_row,
                    out.begin() + static_cast<std::ptrdiff_t>(y * 2 * view_row + view_row));
    }
    const std::uint32_t composed_width = pair.width;
    const std::uint32_t composed_height = pair.height;
    auto still = fit_and_keep_original(std::move(pair), 0, bound, colour);
    if (still && pair_original) {
        still->original = KeptOriginal{
            .store = std::make_shared<const original_store::OriginalStore>(std::move(*pair_original)),
            .fitted_width = composed_width,
            .fitted_height = composed_height,
        };
    }
    return still;
}

}  // namespace nuvra::input::image
