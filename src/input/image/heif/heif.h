// HEIF pictures (HEIC and the other HEIF brands libheif decodes) through libheif: the primary
// picture, turned upright by its own transformations, fitted and kept like any other still.
// All libheif work of one file runs under one process-wide lock. Blocks; any thread.
#pragma once

#include <cstdint>
#include <span>

#include "input/image/still/decoded_still.h"

namespace nuvra::input::image {

// True when the bytes begin with an ISOBMFF file-type box of a HEIF brand libheif can read.
bool is_heif(std::span<const std::uint8_t> head);

// The primary picture of the HEIF file in `bytes`. Errors (Codec): "{}" with libheif's message
// ("Invalid input: No 'ftyp' box" and the like).
ImageResult<DecodedStill> read_heif(std::span<const std::uint8_t> bytes, std::uint32_t fit_limit);

}  // namespace nuvra::input::image
