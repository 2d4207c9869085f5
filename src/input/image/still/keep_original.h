// Finishing a picture decoded whole: when it is larger than the fit limit its full-resolution
// pixels go into the originals store (filled in parallel, one scoped worker per logical
// processor) before it is fitted. A store that cannot be made only drops the original, after a
// warning. Runs on the caller's thread, which waits for the fill workers.
#pragma once

#include <cstdint>
#include <span>

#include "input/image/still/decoded_still.h"
#include "input/original_store/fill.h"

namespace nuvra::input::image {

// Turns the picture upright, keeps its original when either side exceeds `fit_limit` (Rgb8 for
// 8-bit grey and RGB, Rgba8 for 8-bit grey-alpha and RGBA, Rgba16 for 16-bit and float
// layouts), fits it within fit_limit x fit_limit and builds the decoded still.
ImageResult<DecodedStill> fit_and_keep_original(Picture picture, PictureOrientation orientation, std::uint32_t fit_limit,
                                                const ColourDescription& colour);

// Finishes a two-view picture from its two views (Rgba8, already upright): both are brought to
// the smaller width and height (resampled when their aspect ratios differ by at most 0.5 %, else
// scaled to cover and cut around the centre); `second_is_left` puts the second view on the left.
// The pair keeps an original (Rgb8 when every alpha of both views is 255, else Rgba8, twice the
// view width) when a view is wider than fit_limit / 2 or taller than fit_limit; then each view
// is fitted within fit_limit / 2 x fit_limit. Errors: "stereo pair has zero per-eye size: ..."
// for an empty view, "stereo views differ in size: ..." for unequal views when `strict`.
ImageResult<DecodedStill> keep_original(Picture main_view, Picture second_view, bool second_is_left,
                                        std::uint32_t fit_limit, bool strict, const ColourDescription& colour);

// An Rgba8 view at exactly width x height: unchanged when it has that size; resampled with
// Lanczos3 without `crop`; with `crop`, scaled to cover the size with its aspect ratio kept and
// cut to the centred window.
Picture crop_fit_view(Picture view, std::uint32_t width, std::uint32_t height, bool crop);

// The row converter of the parallel fill: rows of `picture` (any layout other than the store's
// own) converted to the store's layout: 8-bit RGB or RGBA with grey copied into the colours, or
// RGBA half floats with integers scaled to 0..1 and a missing alpha 1.0.
void convert_picture_bands(std::span<const original_store::StoreBand> bands, const Picture& picture,
                           OriginalPixelLayout layout, std::uint32_t width, std::uint32_t height,
                           std::uint32_t bytes_per_pixel);

}  // namespace nuvra::input::image
