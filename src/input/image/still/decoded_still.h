// The decoded still: the one record every still-picture road ends in and the renderer uploads.
// It holds a copy fitted to the GPU's texture limit (8-bit RGBA always; 16-bit RGBA for pictures
// stored at 16 bits; half-float RGBA for HDR pictures), padded to even sides; the full-resolution
// original in the originals store when one was kept; the colour description; the source's
// sample depth; and whether it has translucent pixels. Building runs on the caller's thread; a
// finished record may be handed to any thread (its buffers are shared and read-only).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "input/image/picture/colour.h"
#include "input/image/picture/errors.h"
#include "input/image/picture/picture.h"

namespace nuvra::input::image {

// The sample format of the source file, for the source information panel.
struct SourceBitDepth {
    enum class Kind : std::uint8_t { Integer = 0, Float = 1, Palette = 2, Rgbe = 3, None = 255 };
    Kind kind = Kind::None;
    std::uint8_t bits = 0;  // per sample (the index width for Palette); meaningless for Rgbe and None
    bool operator==(const SourceBitDepth&) const = default;
};

// The pixels as the GPU takes them; every copy has the same (padded) size, rows top to bottom.
struct GpuUploadSet {
    std::vector<std::uint8_t> rgba8;                  // always present, 4 bytes a pixel
    std::optional<std::vector<std::uint16_t>> rgba16;     // pictures stored at 16 bits a sample
    std::optional<std::vector<std::uint16_t>> rgba_half;  // HDR pictures, IEEE binary16 samples
    std::optional<ColourDescription> rgba8_colour;    // set when the 8-bit copy is a separate SDR rendition
    std::uint32_t width = 0, height = 0;
};

// A kept original and the size of the fitted copy shown in its place, so that readers can map
// fitted-copy coordinates to the original's.
struct KeptOriginal {
    std::shared_ptr<const original_store::OriginalStore> store;
    std::uint32_t fitted_width = 0, fitted_height = 0;
};

struct DecodedStill {
    std::shared_ptr<const GpuUploadSet> upload;
    std::optional<KeptOriginal> original;
    ColourDescription colour;  // of the half-float copy when there is one, else of the 8-bit copy
    std::uint32_t width = 0, height = 0;  // padded size, both even
    SourceBitDepth source_bit_depth;      // none here; loaders fill it
    bool is_translucent = false;
};

// The record for a fitted picture in any layout: float pictures and integer PQ or HLG pictures
// get a half-float copy in linear light (with MaxCLL from their brightest sample), 16-bit ones a
// 16-bit copy; every one an 8-bit copy. Sides are padded to even sizes by repeating the edges.
// Error: "image has zero dimensions: {}x{}".
ImageResult<DecodedStill> build_still_picture(Picture fitted, std::optional<original_store::OriginalStore> original,
                                              const ColourDescription& colour);

// The largest size within width_bound x height_bound with the picture's aspect ratio (sides
// floored, a side below 3 becomes 2), or the size itself when it already fits.
struct FittedSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const FittedSize&) const = default;
};
FittedSize fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t width_bound, std::uint32_t height_bound);

// The picture scaled down into the bound with a Lanczos3 filter (colour premultiplied by alpha
// when it has translucent pixels; float results cleaned), or moved unchanged when it fits.
// Logs the downscale at info level.
Picture fit_to_bound(Picture picture, std::uint32_t width_bound, std::uint32_t height_bound);

// The picture resampled to exactly width x height with a bilinear filter, alpha premultiplied.
Picture resize_to_exact(const Picture& picture, std::uint32_t width, std::uint32_t height);

// Two views side by side (left's rows followed by right's): `left` an Rgba8 picture, `right` the
// RGBA bytes of a picture of the same size. The result is fitted within `bound` x `bound` with
// its original kept as for a single picture, except that a given pair original replaces it.
ImageResult<DecodedStill> compose_pair_picture(const Picture& left, std::span<const std::uint8_t> right,
                                               std::optional<original_store::OriginalStore> pair_original,
                                               std::uint32_t bound, const ColourDescription& colour);

}  // namespace nuvra::input::image
