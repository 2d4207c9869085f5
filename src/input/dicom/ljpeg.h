// Lossless JPEG (process 14, SOF3, Huffman coding) frames into 16-bit samples: one frame, one
// scan, no subsampling. Any other JPEG process is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace nuvra::dicom {

struct LosslessJpegImage {
    std::vector<std::uint16_t> samples;  // rows, columns, then components in scan order
    std::uint32_t components = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t precision = 0;
};

struct LosslessJpegError {
    enum class Kind : std::uint8_t {
        Malformed, NotLossless, UnsupportedFrame, Subsampled, UnsupportedPredictor, UndefinedHuffmanTable,
        InvalidHuffmanCode, RestartOutOfSequence, ScanEndedEarly,
    };
    Kind kind;
    std::string message;
};

std::expected<LosslessJpegImage, LosslessJpegError> decode_lossless_jpeg(std::span<const std::uint8_t> frame);

}  // namespace nuvra::dicom
