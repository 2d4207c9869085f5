// Compressed DICOM frames that the program does not decode itself, through libavcodec and
// libswscale. Each call makes and frees its own decoder, so threads may run them at once.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "input/dicom/pixel.h"

namespace nuvra::dicom {

// The header facts a decoded picture is converted to.
struct FrameFacts {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint64_t samples_per_pixel = 1;
    std::uint16_t bits_allocated = 16;
    Photometric photometric = Photometric::Monochrome2;
};

// One still frame (JPEG baseline/extended, JPEG-LS, JPEG 2000) through a fresh decoder.
std::expected<std::vector<std::uint16_t>, PixelDecodeError> decode_still_frame(TransferSyntax syntax,
                                                                              std::span<const std::uint8_t> frame,
                                                                              const FrameFacts& facts);

// An MPEG-2, H.264 or HEVC stream: every picture the decoder yields, at most kMaxFrames.
std::expected<std::vector<std::vector<std::uint16_t>>, PixelDecodeError> decode_video_frames(
    TransferSyntax syntax, std::span<const std::uint8_t> stream, const FrameFacts& facts);

}  // namespace nuvra::dicom
