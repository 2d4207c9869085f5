#include "input/dicom/errors.h"

#include <fmt/core.h>

namespace nuvra::input::dicom {

std::string LosslessJpegError::text() const {
    switch (kind) {
        case Kind::Malformed: return fmt::format("malformed JPEG structure at offset {}", first);
        case Kind::NoSof3: return "not a lossless JPEG: no SOF3 header";
        case Kind::UnsupportedFrame:
            return fmt::format("unsupported frame: {}x{}, {} component(s), {}-bit", first, second, third, fourth);
        case Kind::Subsampled: return fmt::format("subsampled lossless scan is not supported ({}x{})", first, second);
        case Kind::Predictor: return fmt::format("unsupported predictor {}", first);
        case Kind::UndefinedTable: return fmt::format("scan references undefined Huffman table {}", first);
        case Kind::InvalidCode: return fmt::format("invalid Huffman code in scan at sample {}", first);
        case Kind::RestartOrder:
            return fmt::format("restart marker out of sequence: expected RST{}, found RST{}", first, second);
        case Kind::ScanShort: return fmt::format("scan ended early: {} of {} samples", first, second);
    }
    return {};
}

std::string RleError::text() const {
    switch (kind) {
        case Kind::FragmentShort: return fmt::format("RLE fragment is too short: {} bytes", first);
        case Kind::BadSegmentCount: return fmt::format("RLE header declares {} segments", first);
        case Kind::SegmentPastEnd:
            return fmt::format("RLE segment {} starts at {}, past the {}-byte fragment", first, second, third);
        case Kind::TooFewSegments:
            return fmt::format("RLE header declares {} segments, {} needed for this frame", first, second);
        case Kind::FrameSize: return fmt::format("RLE frame decoded to {} bytes, expected {}", first, second);
    }
    return {};
}

std::string DicomParseError::text() const {
    switch (kind) {
        case Kind::TooShort: return fmt::format("file is too short to be DICOM: {} bytes", size);
        case Kind::NoMagic: return "missing DICM magic at offset 128";
        case Kind::ElementOverrun:
            return fmt::format("element ({:04X},{:04X}) at offset {} declares {} bytes past the end of the file", group,
                               element, offset, size);
        case Kind::NoTransferSyntax: return "file meta group has no transfer syntax";
        case Kind::UnsupportedSyntax: return "unsupported transfer syntax " + uid;
    }
    return {};
}

std::string DicomPixelError::text() const {
    switch (kind) {
        case Kind::NoPixelData: return "dataset has no pixel data";
        case Kind::NoUsableSize: return fmt::format("image has no usable size: {}x{}", first, second);
        case Kind::TooLarge:
            return fmt::format("image is too large to decode: {}x{}, {} sample(s) per pixel", first, second, third);
        case Kind::BitDepth: return fmt::format("unsupported bit depth: {} bits allocated", first);
        case Kind::ShortData:
            return fmt::format("pixel data holds {} bytes, {} needed for {} frame(s)", first, second, third);
        case Kind::FrameSize:
            return fmt::format("decoded frame is {}x{}, header declares {}x{}", first, second, third, fourth);
        case Kind::Components: return fmt::format("bitstream has {} component(s), dataset declares {}", first, second);
        case Kind::BitstreamDepth: return fmt::format("bitstream is {}-bit, dataset allocates {} bits", first, second);
        case Kind::NoDecoder: return "no decoder for " + name;
        case Kind::LosslessJpeg: return "lossless JPEG: " + lossless_jpeg.text();
        case Kind::Rle: return "RLE: " + rle.text();
        case Kind::Ffmpeg: return "ffmpeg " + name + ": " + detail;
        case Kind::NoFfmpegFrame: return "ffmpeg produced no frame for " + name;
    }
    return {};
}

std::string DicomError::text() const {
    switch (kind) {
        case Kind::Io: return "a DICOM file could not be read: " + io;
        case Kind::Parse: return parse.text();
        case Kind::Pixel: return pixel.text();
        case Kind::NoImage: return "this DICOM object contains no image";
        case Kind::NoFrame: return "no frame of this series could be decoded";
    }
    return {};
}

}  // namespace nuvra::input::dicom
