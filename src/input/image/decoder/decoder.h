// The generic still decoder: recognises a picture's format from its content (JPEG, PNG, TIFF,
// OpenEXR, Radiance HDR), reads its header under the still limits, or decodes it whole in
// memory. Runs on the caller's thread; holds no state between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "input/image/internal/byte_source.h"
#include "input/image/picture/colour.h"
#include "input/image/picture/errors.h"
#include "input/image/picture/picture.h"
#include "input/image/rows/row_source.h"

namespace nuvra::input::image {

enum class PictureFormat : std::uint8_t { Jpeg, Png, Tiff, OpenExr, Radiance, Unknown };

// From the first bytes of a file.
PictureFormat guess_format(std::span<const std::uint8_t> head);

// The still limits: no side above 200,000 pixels; no whole decode above 32 GiB (nor above the
// machine's memory).
inline constexpr std::uint32_t kMaxPictureSide = 200'000;
inline constexpr std::uint64_t kMaxDecodedBytes = 32ull << 30;
std::uint64_t whole_decode_limit();

struct PictureHeader {
    PictureFormat format = PictureFormat::Unknown;
    std::uint32_t width = 0, height = 0;
    std::uint64_t decoded_bytes = 0;         // of the whole decode's output
    PictureOrientation orientation = 0;      // the decoder's own (TIFF's tag); JPEG's is EXIF's
    ColourDescription colour;                // from the embedded ICC profile, else the default
};

// Reads the header of a picture in memory, or of a file. Errors: Codec with `context`
// (unrecognised format, damaged header, a side beyond the limit); TooLarge beyond 32 GiB, with
// `size_context` (the same as `context` when empty).
ImageResult<PictureHeader> read_picture_header(std::span<const std::uint8_t> bytes, std::string_view context,
                                               std::string_view size_context = {});
ImageResult<PictureHeader> read_picture_header_file(const std::filesystem::path& path, std::string_view context);

struct WholePicture {
    Picture picture;                     // stored order
    PictureOrientation orientation = 0;  // to turn it upright
    ColourDescription colour;
};

// Decodes the picture whole. Errors as for the header, and Codec with `context` when the
// decode fails.
ImageResult<WholePicture> decode_picture_whole(std::span<const std::uint8_t> bytes, std::string_view context);

// Every band of `source`, top to bottom, as one picture; memory grows only with the rows read.
RowResult<Picture> collect_rows(RowSource& source);

}  // namespace nuvra::input::image
