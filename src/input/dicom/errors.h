// Why a DICOM picture or series could not be read: the reader's failure families, each a kind with
// what it carries and its display text (`text()`, a carried failure printed in place). The DICOM
// reader returns them; the opening flow carries them unchanged inside its load failure. Plain
// values; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nuvra::input::dicom {

// Decoding a lossless JPEG (process 14) bit stream. The numbers each kind carries are named in
// its comment, in the order first, second, third, fourth.
struct LosslessJpegError {
    enum class Kind : std::uint8_t {
        Malformed,         // "malformed JPEG structure at offset {offset}"
        NoSof3,            // "not a lossless JPEG: no SOF3 header"
        UnsupportedFrame,  // "unsupported frame: {width}x{height}, {components} component(s), {precision}-bit"
        Subsampled,        // "subsampled lossless scan is not supported ({h}x{v})"
        Predictor,         // "unsupported predictor {predictor}"
        UndefinedTable,    // "scan references undefined Huffman table {table}"
        InvalidCode,       // "invalid Huffman code in scan at sample {sample}"
        RestartOrder,      // "restart marker out of sequence: expected RST{expected}, found RST{found}"
        ScanShort,         // "scan ended early: {got} of {total} samples"
    };
    Kind kind = Kind::Malformed;
    std::uint64_t first = 0, second = 0, third = 0, fourth = 0;
    std::string text() const;
};

// Decoding an RLE-compressed frame.
struct RleError {
    enum class Kind : std::uint8_t {
        FragmentShort,     // "RLE fragment is too short: {size} bytes"
        BadSegmentCount,   // "RLE header declares {count} segments"
        SegmentPastEnd,    // "RLE segment {index} starts at {offset}, past the {size}-byte fragment"
        TooFewSegments,    // "RLE header declares {count} segments, {needed} needed for this frame"
        FrameSize,         // "RLE frame decoded to {size} bytes, expected {expected}"
    };
    Kind kind = Kind::FragmentShort;
    std::uint64_t first = 0, second = 0, third = 0;
    std::string text() const;
};

// The structure of a DICOM file.
struct DicomParseError {
    enum class Kind : std::uint8_t {
        TooShort,           // "file is too short to be DICOM: {size} bytes"
        NoMagic,            // "missing DICM magic at offset 128"
        ElementOverrun,     // "element ({group:04X},{element:04X}) at offset {offset} declares {length} bytes past the end of the file"
        NoTransferSyntax,   // "file meta group has no transfer syntax"
        UnsupportedSyntax,  // "unsupported transfer syntax {uid}"
    };
    Kind kind = Kind::TooShort;
    std::uint64_t size = 0;                // TooShort; ElementOverrun: the declared length
    std::uint16_t group = 0, element = 0;  // ElementOverrun
    std::uint64_t offset = 0;              // ElementOverrun
    std::string uid;                       // UnsupportedSyntax
    std::string text() const;
};

// The pixel data of a DICOM object.
struct DicomPixelError {
    enum class Kind : std::uint8_t {
        NoPixelData,       // "dataset has no pixel data"
        NoUsableSize,      // "image has no usable size: {width}x{height}"
        TooLarge,          // "image is too large to decode: {width}x{height}, {samples} sample(s) per pixel"
        BitDepth,          // "unsupported bit depth: {bits} bits allocated"
        ShortData,         // "pixel data holds {have} bytes, {need} needed for {frames} frame(s)"
        FrameSize,         // "decoded frame is {w}x{h}, header declares {w}x{h}"
        Components,        // "bitstream has {count} component(s), dataset declares {count}"
        BitstreamDepth,    // "bitstream is {bits}-bit, dataset allocates {bits} bits"
        NoDecoder,         // "no decoder for {transfer syntax}"
        LosslessJpeg,      // "lossless JPEG: {error}"
        Rle,               // "RLE: {error}"
        Ffmpeg,            // "ffmpeg {codec}: {error}"
        NoFfmpegFrame,     // "ffmpeg produced no frame for {codec}"
    };
    Kind kind = Kind::NoPixelData;
    std::uint64_t first = 0, second = 0, third = 0, fourth = 0;  // the numbers, in message order
    std::string name;    // NoDecoder: the transfer syntax; Ffmpeg, NoFfmpegFrame: the codec
    std::string detail;  // Ffmpeg: FFmpeg's text
    LosslessJpegError lossless_jpeg;
    RleError rle;
    std::string text() const;
};

struct DicomError {
    enum class Kind : std::uint8_t {
        Io,        // "a DICOM file could not be read: {I/O error}"
        Parse,     // the carried DicomParseError
        Pixel,     // the carried DicomPixelError
        NoImage,   // "this DICOM object contains no image"
        NoFrame,   // "no frame of this series could be decoded"
    };
    Kind kind = Kind::NoImage;
    std::string io;  // Io: the system's text
    DicomParseError parse;
    DicomPixelError pixel;
    std::string text() const;
};

}  // namespace nuvra::input::dicom
