#include "input/image/picture/orientation.h"

#include "core/byte_order.h"
#include "input/photo_meta/photo_probes.h"

namespace nuvra::input::image {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;

}  // namespace

PictureOrientation orientation_from_exif(std::uint32_t value) {
    static constexpr PictureOrientation kCodes[9] = {kNoOrientation, 0, 4, 2, 5, 6, 1, 7, 3};
    return value <= 8 ? kCodes[value] : kNoOrientation;
}

PictureOrientation jpeg_exif_orientation(std::span<const std::uint8_t> jpeg) {
    const auto segment = photo_meta::find_jpeg_exif(jpeg);
    if (!segment) return kNoOrientation;
    // The TIFF header follows the marker, the length and "Exif\0\0"; offsets count from it.
    const std::size_t base = *segment + 10;
    if (base + 8 > jpeg.size()) return kNoOrientation;
    const bool little = jpeg[base] == 'I' && jpeg[base + 1] == 'I';
    if (!little && !(jpeg[base] == 'M' && jpeg[base + 1] == 'M')) return kNoOrientation;
    const auto u16 = [&](std::size_t at) -> std::uint32_t { return little ? bytes::le16(jpeg, at) : bytes::be16(jpeg, at); };
    const auto u32 = [&](std::size_t at) -> std::uint64_t { return little ? bytes::le32(jpeg, at) : bytes::be32(jpeg, at); };
    if (u16(base + 2) != 42) return kNoOrientation;
    const std::uint64_t ifd = base + u32(base + 4);
    if (ifd + 2 > jpeg.size()) return kNoOrientation;
    const std::uint32_t count = u16(ifd);
    if (count < 1 || count > 200 || ifd + 2 + 12ull * count > jpeg.size()) return kNoOrientation;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + 12ull * i;
        if (u16(entry) != kOrientationTag) continue;
        return orientation_from_exif(u16(entry + 8));
    }
    return kNoOrientation;
}

PictureOrientation picture_orientation(std::span<const std::uint8_t> head, PictureOrientation decoder_orientation) {
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
        const PictureOrientation exif = jpeg_exif_orientation(head);
        return exif == kNoOrientation ? 0 : exif;
    }
    return decoder_orientation == kNoOrientation ? 0 : decoder_orientation;
}

}  // namespace nuvra::input::image
