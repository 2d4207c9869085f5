// How a picture stands upright: the EXIF orientation of a JPEG, or the decoder's own.
#pragma once

#include <cstdint>
#include <span>

#include "input/image/picture/picture.h"

namespace nuvra::input::image {

inline constexpr PictureOrientation kNoOrientation = 255;

// The PictureOrientation code of the Orientation tag (0x0112) in the first IFD of the JPEG's
// Exif segment (EXIF 1 -> 0, 6 -> 1, 3 -> 2, 8 -> 3, 2 -> 4, 4 -> 5, 5 -> 6, 7 -> 7), or 255 when
// there is none (no segment, a malformed IFD, no tag, value 0 or above 8).
PictureOrientation jpeg_exif_orientation(std::span<const std::uint8_t> jpeg);

// The orientation the loaders pass on: a JPEG's (255 read as 0), else `decoder_orientation`.
PictureOrientation picture_orientation(std::span<const std::uint8_t> head, PictureOrientation decoder_orientation);

// An EXIF orientation value (1 to 8) as a PictureOrientation code; 255 for others.
PictureOrientation orientation_from_exif(std::uint32_t value);

}  // namespace nuvra::input::image
