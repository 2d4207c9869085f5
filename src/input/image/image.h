// Still pictures: the one entry through which a picture file (or a picture held in memory)
// becomes a DecodedStill, a copy fitted to the GPU's texture limit with the full-resolution
// original kept in the originals store. JPEG, PNG, TIFF, OpenEXR and Radiance HDR pictures
// larger than the limit are streamed from the file in rows, never held whole; everything else,
// and every picture whose rows fail, is decoded whole. Both calls block: run them off the render
// thread. Log target nuvra::input::image.
//
// Depends on core, logging, fan, color, detection (JPEG segment walk), the originals store and
// the picture libraries (libjpeg-turbo, libpng, libtiff, OpenEXR).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "input/image/decoded_still.h"
#include "input/image/errors.h"

namespace nuvra::input::image {

// Loads the picture file at `path` fitted within fit_limit x fit_limit (the longest side the
// GPU takes). Larger pictures in the five row formats take the rows road; a RowReadError there
// is logged as "{}; reading the picture whole instead" and the whole road follows. The result
// carries the file's sample depth. Errors: the whole road's ImageDecodeError.
ImageResult<DecodedStill> load_still_image(const std::filesystem::path& path, std::uint32_t fit_limit);

// The same for the encoded bytes of a picture; rows failures are logged as "{}; decoding the
// picture whole instead". The sample depth is left at none.
ImageResult<DecodedStill> decode_still_image(std::span<const std::uint8_t> bytes, std::uint32_t fit_limit);

// The file's sample depth for the source information panel, from its first bytes (PNG IHDR,
// BMP, WebP, Radiance) or its header (JPEG frame, OpenEXR channels, TIFF sample format); none
// when it cannot tell.
SourceBitDepth file_sample_depth(const std::filesystem::path& path);
// The same for a picture's encoded bytes.
SourceBitDepth probe_sample_format(std::span<const std::uint8_t> bytes);

}  // namespace nuvra::input::image
